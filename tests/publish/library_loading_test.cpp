// libmosquitto is loaded by the first publisher, not at start-up: the window and the tool start
// without it (and without the libssl and libcrypto it brings), a test process has none of it
// mapped until it makes a publisher, and a library that cannot be loaded is the publisher's
// reason for stopping.
//
// Its own executable, so that nothing has loaded the library before these tests: none of them
// may make a publisher that loads it, except TheFirstPublisherLoadsIt.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "mqtt_broker.h"
#include "publish/mosquitto_library.h"
#include "publish/publisher.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using tarvix::publish::BrokerProblem;
using tarvix::publish::BrokerState;
using tarvix::publish::Publisher;
using tarvix::publish::PublisherOptions;
using tarvix::publish::PublisherStatus;

constexpr std::string_view kMqttLibraries[] = {"libmosquitto", "libssl", "libcrypto"};

PublisherOptions NowhereOptions() {
  PublisherOptions options;
  options.broker = {"127.0.0.1", 1};  // nothing listens on port 1 of the loopback
  options.prefix = "tarvix/test";
  return options;
}

// Whether a file whose name begins with `library` is mapped into this process.
bool Mapped(std::string_view library) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const auto slash = line.rfind('/');
    if (slash != std::string::npos && line.compare(slash + 1, library.size(), library) == 0) {
      return true;
    }
  }
  return false;
}

struct Program {
  const char* name;
  const char* path;
};

void PrintTo(const Program& p, std::ostream* os) {
  *os << p.name;
}

class StartsWithoutTest : public ::testing::TestWithParam<Program> {};

// The dynamic loader's list of every object the program loads when it starts, its own
// dependencies' dependencies too.
TEST_P(StartsWithoutTest, TheMqttLibraries) {
  const fs::path dir = tarvix::testing::MakeScratchDir("tarvix-loading");
  tarvix::testing::ChildProcess program({GetParam().path}, dir / "out", dir / "err",
                                        {{"LD_TRACE_LOADED_OBJECTS", "1"}});
  ASSERT_EQ(program.Wait(), 0) << tarvix::testing::ReadAll(dir / "err");
  const std::string loaded = tarvix::testing::ReadAll(dir / "out");
  ASSERT_NE(loaded.find("libc.so"), std::string::npos) << loaded;  // the list was made
  for (const std::string_view library : kMqttLibraries) {
    EXPECT_EQ(loaded.find(library), std::string::npos) << library << " in:\n" << loaded;
  }
  fs::remove_all(dir);
}

const Program kPrograms[] = {
#ifdef TARVIX_WINDOW_PATH
    {"Window", TARVIX_WINDOW_PATH},
#endif
    {"Tool", TARVIX_CLI_PATH},
};

INSTANTIATE_TEST_SUITE_P(Programs, StartsWithoutTest, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LibraryLoadingTest, TheFirstPublisherLoadsIt) {
  for (const std::string_view library : kMqttLibraries) EXPECT_FALSE(Mapped(library)) << library;
  Publisher publisher(NowhereOptions());
  EXPECT_TRUE(Mapped("libmosquitto"));  // the file behind libmosquitto.so.1
  EXPECT_NE(publisher.Status().state, BrokerState::kStopped)
      << tarvix::publish::DescribeStatus(publisher.Status());
}

struct Unloadable {
  const char* name;
  const char* library;  // for the seam
  const char* reasonBegins;
  const char* reasonHas;
};

void PrintTo(const Unloadable& c, std::ostream* os) {
  *os << c.name;
}

class UnloadableLibraryTest : public ::testing::TestWithParam<Unloadable> {};

// Where a failed connect is reported: the publisher's state and reason, never a crash; what is
// handed to it afterwards is let go.
TEST_P(UnloadableLibraryTest, IsThePublishersReasonForStopping) {
  const Unloadable& c = GetParam();
  const tarvix::publish::MosquittoLibraryNameForTest seam(c.library);
  Publisher publisher(NowhereOptions());
  const PublisherStatus status = publisher.Status();
  EXPECT_EQ(status.state, BrokerState::kStopped);
  EXPECT_EQ(status.problem, BrokerProblem::kOther);
  EXPECT_EQ(status.reason.rfind(c.reasonBegins, 0), 0u) << status.reason;
  EXPECT_NE(status.reason.find(c.reasonHas), std::string::npos) << status.reason;
  EXPECT_EQ(status.attempts, 0u);
  publisher.Enqueue("a poll");
  publisher.EnqueuePart("a part");
  publisher.Stop();
  EXPECT_EQ(publisher.Status().reason, status.reason);
  EXPECT_EQ(tarvix::publish::DescribeStatus(publisher.Status()),
            "broker stopped (" + status.reason + "), sent 0, dropped 0");
  EXPECT_FALSE(Mapped("libmosquitto"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnloadableLibraryTest,
    ::testing::Values(Unloadable{"Absent", "libtarvix-absent.so.1",
                                 "the MQTT library cannot be loaded (", "libtarvix-absent.so.1"},
                      // A library that loads, without the functions.
                      Unloadable{"WithoutTheFunctions", "libm.so.6",
                                 "the MQTT library libm.so.6 lacks mosquitto_lib_init", ""},
                      Unloadable{"NotALibrary", "/etc/passwd",
                                 "the MQTT library cannot be loaded (", "/etc/passwd"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
