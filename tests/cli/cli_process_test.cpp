// tarvix-cli as an operator runs it, against the simulated hub.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "record_rows.h"
#include "sim/hub_simulator.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the tool with a deadline; a run that outlives it is killed and fails the test.
Result RunCli(std::vector<std::string> args, std::chrono::seconds deadline = 30s) {
  args.insert(args.begin(), TARVIX_CLI_PATH);
  int out[2], err[2];
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  Result result;
  const auto end = std::chrono::steady_clock::now() + deadline;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "tarvix-cli did not finish in time";
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(hub_.Start(&error)) << error;
    for (int c = 1; c <= 60; ++c) hub_.SetChannelCounts(c, c * 100 - 3000);
    dir_ = fs::temp_directory_path() /
           ("tarvix-cli-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    hub_.Stop();
    fs::remove_all(dir_);
  }
  std::vector<std::string> Hub(std::vector<std::string> args) {
    if (std::find(args.begin(), args.end(), "--port") == args.end()) {
      args.insert(args.end(), {"--port", hub_.SlavePath()});
    }
    args.insert(args.end(), {"--settle-ms", "0"});
    return args;
  }

  tarvix::sim::HubSimulator hub_{tarvix::sim::HubOptions{}};
  fs::path dir_;
};

TEST_F(CliTest, PollPrintsSixtyChannels) {
  const Result r = RunCli(Hub({"poll"}));
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  int channel = 0;
  while (std::getline(lines, line)) {
    ++channel;
    char expected[64];
    std::snprintf(expected, sizeof expected, "%d %f", channel,
                  static_cast<double>(static_cast<float>(channel * 100 - 3000) * 0.001f));
    EXPECT_EQ(line, expected);
  }
  EXPECT_EQ(channel, 60);
}

TEST_F(CliTest, FailedPollSaysWhatFailed) {
  hub_.SetSilent(true);
  const Result r = RunCli(Hub({"poll"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("time-out"), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty());
}

TEST_F(CliTest, ZeroReachesTheHub) {
  const Result r = RunCli(Hub({"zero", "--channel", "24"}));
  EXPECT_EQ(r.status, 0) << r.err;
  hub_.SetSilent(true);
  EXPECT_EQ(RunCli(Hub({"zero", "--channel", "24"})).status, 1);
}

// The wire trace: what went out and came back, one line a frame, then how it ended.
struct TraceCase {
  const char* name;
  std::vector<std::string> args;
  const char* environment;  // TARVIX_TRACE, or null for unset
  bool silentHub;
  std::vector<std::string> lines;  // the beginnings of the trace's lines, in order; none: off
};

void PrintTo(const TraceCase& c, std::ostream* os) {
  *os << c.name;
}

class WireTraceTest : public CliTest, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(WireTraceTest, ShowsEveryFrameAndTheOutcome) {
  const TraceCase& c = GetParam();
  hub_.SetSilent(c.silentHub);
  // Inherited by the tool; this process itself never traces.
  if (c.environment) {
    ASSERT_EQ(setenv("TARVIX_TRACE", c.environment, 1), 0);
  } else {
    ASSERT_EQ(unsetenv("TARVIX_TRACE"), 0);
  }
  const Result r = RunCli(Hub(c.args));
  unsetenv("TARVIX_TRACE");
  EXPECT_EQ(r.status, c.silentHub ? 1 : 0) << r.err;
  std::vector<std::string> traced;
  std::istringstream err(r.err);
  const std::regex line(R"(tarvix [0-9]+\.[0-9]{3} (.*))");
  for (std::string text; std::getline(err, text);) {
    std::smatch match;
    if (std::regex_match(text, match, line)) traced.push_back(match[1]);
  }
  ASSERT_EQ(traced.size(), c.lines.size()) << r.err;
  for (std::size_t i = 0; i < traced.size(); ++i) {
    EXPECT_EQ(traced[i].substr(0, c.lines[i].size()), c.lines[i]) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WireTraceTest,
    ::testing::Values(
        TraceCase{"FlagBeforeTheCommand",
                  {"--trace", "poll"},
                  nullptr,
                  false,
                  {"tx 80 03 00 00 00 70 5A 3F", "rx 80 03 F0 ", "poll: good (60 channels)"}},
        TraceCase{"FlagAfterTheCommand",
                  {"poll", "--trace"},
                  nullptr,
                  false,
                  {"tx 80 03 00 00 00 70 5A 3F", "rx 80 03 F0 ", "poll: good (60 channels)"}},
        TraceCase{"Environment",
                  {"poll"},
                  "1",
                  false,
                  {"tx 80 03 00 00 00 70 5A 3F", "rx 80 03 F0 ", "poll: good (60 channels)"}},
        TraceCase{"Zero",
                  {"--trace", "zero", "--channel", "3"},
                  nullptr,
                  false,
                  {"tx 80 06 00 04 00 01 17 DA", "rx 80 06 00 04 00 01 17 DA", "zero: good"}},
        TraceCase{"SilentHub",
                  {"--trace", "poll"},
                  nullptr,
                  true,
                  {"tx 80 03 00 00 00 70 5A 3F", "poll: time-out"}},
        TraceCase{"Off", {"poll"}, nullptr, false, {}},
        TraceCase{"OffByEnvironment", {"poll"}, "0", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadFlags {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const BadFlags& c, std::ostream* os) {
  *os << c.name;
}

class BadFlagsTest : public CliTest, public ::testing::WithParamInterface<BadFlags> {};

TEST_P(BadFlagsTest, AreRefusedBeforeThePortOpens) {
  const Result r = RunCli(Hub(GetParam().args));
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_FALSE(r.err.empty());
  EXPECT_EQ(hub_.Stats().requests, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadFlagsTest,
    ::testing::Values(BadFlags{"Channel0", {"zero", "--channel", "0"}},
                      BadFlags{"Channel61", {"zero", "--channel", "61"}},
                      BadFlags{"ChannelLetters", {"zero", "--channel", "x1"}},
                      BadFlags{"Baud", {"poll", "--baud", "12345"}},
                      BadFlags{"Address0", {"poll", "--address", "0"}},
                      BadFlags{"Address256", {"poll", "--address", "256"}},
                      BadFlags{"AddressHuge", {"poll", "--address", "99999999999999999999"}},
                      BadFlags{"Parity", {"poll", "--parity", "mark"}},
                      BadFlags{"Precision", {"poll", "--precision", "0.01"}},
                      BadFlags{"Interval0", {"record", "--interval", "0"}},
                      BadFlags{"IntervalHuge", {"record", "--interval", "360000001"}},
                      BadFlags{"NoCommand", {}}, BadFlags{"SetAddress255", {"set-address", "255"}},
                      BadFlags{"SetBaud", {"set-baud", "4800"}},
                      BadFlags{"ChannelEmpty", {"zero", "--channel", ""}},
                      BadFlags{"ChannelBlanks", {"zero", "--channel", "  "}},
                      BadFlags{"ChannelSign", {"zero", "--channel", "-3"}},
                      BadFlags{"ChannelFraction", {"zero", "--channel", "2.5"}},
                      BadFlags{"ChannelNonAscii", {"zero", "--channel", "\xE4\xB8\x89"}},
                      BadFlags{"AddressLong", {"poll", "--address", std::string(5000, '7')}},
                      BadFlags{"AddressLetters", {"poll", "--address", "12abc"}},
                      BadFlags{"BaudEmpty", {"poll", "--baud", ""}},
                      BadFlags{"ParityNonAscii", {"poll", "--parity", "\xE5\xA5\x87"}},
                      BadFlags{"ParityCase", {"poll", "--parity", "NONE"}},
                      BadFlags{"IntervalSign", {"record", "--interval", "-200"}},
                      BadFlags{"IntervalLetters", {"record", "--interval", "fast"}},
                      BadFlags{"RowsZero", {"record", "--rows", "0"}},
                      BadFlags{"SecondsNegative", {"record", "--seconds", "-1"}},
                      BadFlags{"LimitsMissing", {"record", "--limits", "/nonexistent/limits.csv"}},
                      BadFlags{"PortEmpty", {"poll", "--port", ""}},
                      BadFlags{"UnknownFlag", {"poll", "--speed", "fast"}},
                      BadFlags{"PortTooLong", {"poll", "--port", std::string(300, 'p')}}),
    [](const auto& info) { return std::string(info.param.name); });

// What stands at the --port path.
enum class PortTarget { kMissing, kRegularFile, kFolder, kDevNull, kHeldPty };

struct OpenCase {
  const char* name;
  PortTarget target;
  const char* reason;
  const char* printed;  // the port's own diagnostic on standard output; %s: the path
};

void PrintTo(const OpenCase& c, std::ostream* os) {
  *os << c.name;
}

class OpenFailureTest : public CliTest, public ::testing::WithParamInterface<OpenCase> {
 protected:
  void TearDown() override {
    if (holder_ >= 0) close(holder_);
    CliTest::TearDown();
  }
  // Makes the target; returns its path.
  std::string Make(PortTarget target) {
    switch (target) {
      case PortTarget::kMissing:
        return "/dev/ttyTarvixMissing";
      case PortTarget::kRegularFile: {
        const fs::path file = dir_ / "port";
        std::ofstream(file) << "not a serial port\n";
        return file.string();
      }
      case PortTarget::kFolder:
        return dir_.string();
      case PortTarget::kDevNull:
        return "/dev/null";
      case PortTarget::kHeldPty:
        // Held as another program holds a port: exclusive mode, and the lock that stops root.
        holder_ = open(hub_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(holder_, 0);
        EXPECT_EQ(ioctl(holder_, TIOCEXCL), 0);
        EXPECT_EQ(flock(holder_, LOCK_EX | LOCK_NB), 0);
        return hub_.SlavePath();
    }
    return {};
  }

  int holder_ = -1;
};

TEST_P(OpenFailureTest, NamesTheReasonAndExitsOne) {
  const OpenCase& c = GetParam();
  const std::string port = Make(c.target);
  const Result r = RunCli(Hub({"poll", "--port", port}));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("tarvix-cli: cannot open " + port + ": " + c.reason + "\n"),
            std::string::npos)
      << r.err;
  char printed[512];
  std::snprintf(printed, sizeof printed, c.printed, port.c_str());
  EXPECT_EQ(r.out, printed);
  EXPECT_EQ(hub_.Stats().requests, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, OpenFailureTest,
    ::testing::Values(OpenCase{"Missing", PortTarget::kMissing, "not found",
                               "ERROR: Handle was not attached. Reason: %s not available\n"},
                      OpenCase{"RegularFile", PortTarget::kRegularFile, "not a serial device",
                               "failed to get current serial parameters"},
                      OpenCase{"Folder", PortTarget::kFolder, "not a serial device",
                               "failed to get current serial parameters"},
                      OpenCase{"DevNull", PortTarget::kDevNull, "not a serial device",
                               "failed to get current serial parameters"},
                      OpenCase{"HeldPty", PortTarget::kHeldPty, "held by another program",
                               "ERROR!!!"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliTest, RecordWritesTheRowsAskedForWithVerdicts) {
  const fs::path limits = dir_ / "limits.csv";
  std::ofstream(limits) << "# channel,upper,lower\n1,0,-5\n2,-5,-10\n";
  const fs::path out = dir_ / "run.csv";
  const Result r = RunCli(Hub({"record", "--interval", "100", "--rows", "20", "--limits",
                               limits.string(), "--out", out.string()}));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = tarvix::testing::ReadRecordRows(out);
  ASSERT_EQ(rows.size(), 20u);
  for (const auto& row : rows) {
    EXPECT_EQ(tarvix::testing::FieldCount(row), 121u);
    EXPECT_NE(row.find(",-2.900000,ok,-2.800000,ng,"), std::string::npos) << row;
  }
  EXPECT_NE(r.out.find("rows=20"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("polls="), std::string::npos);
  // The output file is never replaced.
  EXPECT_EQ(RunCli(Hub({"record", "--rows", "1", "--out", out.string()})).status, 2);
  EXPECT_EQ(tarvix::testing::ReadRecordRows(out).size(), 20u);
}

TEST_F(CliTest, RecordRefusesABadLimitsFileByLine) {
  const fs::path limits = dir_ / "limits.csv";
  std::ofstream(limits) << "1,0.5,-0.5\n2,999,0\n";
  const Result r = RunCli(Hub({"record", "--rows", "1", "--limits", limits.string()}));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;
}

TEST_F(CliTest, HubSettingsChangeAndChangeBack) {
  struct Step {
    std::vector<std::string> args;
    std::vector<std::string> then;  // the hub's settings afterwards
  };
  const Step steps[] = {
      {{"set-baud", "9600"}, {"--baud", "9600"}},
      {{"set-baud", "38400", "--baud", "9600"}, {}},
      {{"set-parity", "odd"}, {"--parity", "odd"}},
      {{"set-parity", "even", "--parity", "odd"}, {"--parity", "even"}},
      {{"set-parity", "none", "--parity", "even"}, {}},
      {{"set-address", "12"}, {"--address", "12"}},
      {{"set-address", "128", "--address", "12"}, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.args[0] + " " + step.args[1]);
    const Result changed = RunCli(Hub(step.args));
    EXPECT_EQ(changed.status, 0) << changed.err;
    std::vector<std::string> poll = {"poll"};
    poll.insert(poll.end(), step.then.begin(), step.then.end());
    EXPECT_EQ(RunCli(Hub(poll)).status, 0);
  }
  EXPECT_EQ(hub_.Baud(), 38400u);
  EXPECT_EQ(hub_.ParityCode(), 0);
  EXPECT_EQ(hub_.Address(), 128);
}

TEST_F(CliTest, SettingTheHubAtTheWrongSettingsIsReported) {
  // The hub is at 38400; a command sent at 9600 never reaches it.
  const Result r = RunCli(Hub({"set-baud", "19200", "--baud", "9600"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("does not answer"), std::string::npos) << r.err;
  EXPECT_EQ(hub_.Baud(), 38400u);
}

TEST(CliUnplugTest, RecordKeepsItsRowsAndResumesWhenTheHubComesBack) {
  const fs::path dir = fs::temp_directory_path() / ("tarvix-unplug-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  tarvix::sim::HubOptions options;
  options.link = (dir / "hub").string();
  tarvix::sim::HubSimulator hub(options);
  std::string error;
  ASSERT_TRUE(hub.Start(&error)) << error;
  const fs::path out = dir / "run.csv";
  auto run = std::async(std::launch::async, [&] {
    return RunCli({"record", "--port", options.link, "--settle-ms", "0", "--interval", "50",
                   "--seconds", "6", "--out", out.string()});
  });
  std::this_thread::sleep_for(1500ms);
  hub.Stop();  // the adapter is pulled
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(hub.Start(&error)) << error;  // and plugged back in on the same path
  const uint64_t before = hub.Stats().requests;
  const Result r = run.get();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("reopened"), std::string::npos) << r.err;
  EXPECT_GT(hub.Stats().requests, before);
  const auto rows = tarvix::testing::ReadRecordRows(out);
  EXPECT_GE(rows.size(), 40u);
  for (const auto& row : rows) EXPECT_EQ(tarvix::testing::FieldCount(row), 121u);
  hub.Stop();
  fs::remove_all(dir);
}

}  // namespace
