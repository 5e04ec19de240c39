// tarvix-hubsim as a script runs it: a child process, its first line, a signal to end it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "hub/frames.h"
#include "pty_client.h"
#include "scratch_dir.h"

// Handed to posix_spawn below, so the child runs with the same environment as the test.
extern char** environ;

namespace tarvix::sim {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using simtest::PtyClient;

// Owns one child process, the read ends of its output pipes and a pidfd. A positive pid_ means the
// child has not been reaped yet; Wait sets it back to -1. Call Spawn once per object, because it
// overwrites the descriptors without closing earlier ones. ReadLine consumes the text it returns,
// whereas ErrorsContain leaves errText_ whole for later checks.
class Hubsim {
 public:
  ~Hubsim() {
    // An ASSERT that fails leaves the test early with the child still running. SIGKILL cannot be
    // caught, so the waitpid that follows soon returns and leaves no zombie.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {out_, err_, pidfd_}) {
      if (fd >= 0) close(fd);
    }
  }

  bool Spawn(const std::vector<std::string>& flags) {
    int out[2], err[2];
    // Close-on-exec keeps these descriptors out of this child and of any other started later. The
    // copies that adddup2 makes do not carry the flag, so standard output and standard error
    // survive the exec.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<std::string> args{TARVIX_HUBSIM_PATH};
    args.insert(args.end(), flags.begin(), flags.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args has to be complete before this loop and
    // must stay unchanged until posix_spawn returns.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With a write end still open here, the pipe would never reach end of file after the child
    // ended, and ReadLine would sit out its whole time-out.
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    // posix_spawn returns its error number. The pid is unspecified after a failure, so it is reset
    // to keep the destructor from signalling a stray process.
    if (spawned != 0) {
      pid_ = -1;
      return false;
    }
    // Through syscall(): glibc 2.36's header declares pidfd_open without C linkage.
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    // A pidfd turns readable when its process ends, which lets Wait use poll with a time-out;
    // waitpid has none.
    return pidfd_ >= 0;
  }

  pid_t pid() const { return pid_; }

  // The next line of standard output; empty on time-out or end of file.
  std::string ReadLine(std::chrono::milliseconds timeout) {
    // One deadline covers all the reads, so output that trickles in cannot stretch the wait.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      // The buffer is searched before the pipe is read, since one read may bring several lines.
      // With "a\nb" buffered, this call returns "a" and "b" stays until its newline arrives. An
      // empty line gives the same result as a time-out.
      const auto newline = outText_.find('\n');
      if (newline != std::string::npos) {
        std::string line = outText_.substr(0, newline);
        outText_.erase(0, newline + 1);
        return line;
      }
      if (!ReadSome(out_, outText_, deadline)) return {};
    }
  }

  // Waits until standard error holds `needle`.
  bool ErrorsContain(const std::string& needle, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // The search runs over all the text so far, so a needle split between two reads is found, and
    // one that arrived earlier matches without waiting.
    while (errText_.find(needle) == std::string::npos) {
      if (!ReadSome(err_, errText_, deadline)) return false;
    }
    return true;
  }

  // The exit code, once the process has ended; nullopt if it is still running at the deadline.
  std::optional<int> Wait(std::chrono::milliseconds timeout) {
    pollfd waiter{pidfd_, POLLIN, 0};
    if (poll(&waiter, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
    int status = 0;
    // This reaps the child. From here its number may be given to another process, so pid_ is
    // cleared at once and the destructor has nothing to kill.
    if (waitpid(pid_, &status, 0) != pid_) return std::nullopt;
    pid_ = -1;
    // Everything it wrote is in the pipes now.
    while (ReadSome(out_, outText_, Clock::now())) {
    }
    // A deadline of now makes poll return immediately, so both loops take what is queued and stop
    // at end of file or an empty pipe.
    while (ReadSome(err_, errText_, Clock::now())) {
    }
    // Death by a signal is reported as a shell does it: SIGKILL, number 9, gives 137. A child that
    // handles its signal and exits normally gives its own code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  const std::string& out() const { return outText_; }
  const std::string& err() const { return errText_; }

 private:
  static bool ReadSome(int fd, std::string& into, Clock::time_point deadline) {
    // Rounding up keeps a remainder of 0.4 ms from becoming a zero wait just before the deadline.
    // Once the deadline has passed the value is clamped to 0, because poll takes a negative
    // time-out as forever.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd waiter{fd, POLLIN, 0};
    if (poll(&waiter, 1, static_cast<int>(std::max<long long>(left.count(), 0))) != 1) return false;
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    // poll also returns 1 when the writer has closed its end; read then gives 0, which ends the
    // caller's loop just as a time-out does.
    if (got <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1, pidfd_ = -1;
  std::string outText_, errText_;
};

class HubsimProcess : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::MakeScratchDir("tarvix-hubsim"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

class EndSignal : public HubsimProcess, public ::testing::WithParamInterface<int> {};

// Follows one whole run for each signal: the stale link is replaced, the first line names the pty
// and the link, a client is served through the link, and the signal brings a normal exit with the
// link gone.
TEST_P(EndSignal, PrintsItsPathServesAndCleansUp) {
  const std::string link = (dir_ / "hub").string();
  fs::create_symlink("/dev/pts/999999", link);  // left by a killed run: replaced
  Hubsim hubsim;
  ASSERT_TRUE(hubsim.Spawn({"--link", link, "--address", "12", "--verbose"}));
  const std::string line = hubsim.ReadLine(5s);
  std::istringstream words(line);
  std::string path, printedLink;
  words >> path >> printedLink;
  ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << line;
  EXPECT_EQ(printedLink, link);
  EXPECT_EQ(fs::read_symlink(link).string(), path);

  PtyClient client;
  ASSERT_EQ(client.Open(link), "");
  const Frame request = BuildReadAllFrame(12);
  ASSERT_TRUE(client.Send(request));
  const std::vector<uint8_t> reply = client.ReadReply();
  // The 245 bytes are address, function code and byte count, then 60 channels of 4 bytes, then 2
  // bytes of CRC: 3 + 240 + 2.
  ASSERT_EQ(reply.size(), 245u);
  EXPECT_EQ(reply[0], 12);
  EXPECT_TRUE(HasValidCrc(reply));
  // The request as --verbose logs it: 0C is address 12, 03 the read function, 0000 the first
  // register and 0070 the count, 112 registers.
  EXPECT_TRUE(hubsim.ErrorsContain("0C 03 00 00 00 70", 2s)) << hubsim.err();

  ASSERT_EQ(kill(hubsim.pid(), GetParam()), 0);
  // An exit code of 0 means the signal was handled; an unhandled SIGTERM would show up here as 128
  // + 15 = 143.
  EXPECT_EQ(hubsim.Wait(5s), 0);
  // symlink_status looks at the link itself. A plain exists(link) would follow it and report false
  // for a link left dangling, hiding a missed clean-up.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  // The client still holds its end of the pty, so it sees the hang-up when the simulator's end
  // closes. poll reports POLLHUP without being asked for it.
  pollfd waiter{client.fd(), POLLIN, 0};
  ASSERT_EQ(poll(&waiter, 1, 2000), 1);
  EXPECT_TRUE(waiter.revents & POLLHUP);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) {
                           // The suffix becomes part of the test's name, as in
                           // Signals/EndSignal.PrintsItsPathServesAndCleansUp/Term.
                           return info.param == SIGTERM  ? "Term"
                                  : info.param == SIGINT ? "Int"
                                                         : "Hup";
                         });

TEST_F(HubsimProcess, LineAndProtocolFlagsReachTheHub) {
  Hubsim hubsim;
  ASSERT_TRUE(hubsim.Spawn(
      {"--baud", "9600", "--parity", "odd", "--strict-count", "--zero-value", "0x00AA"}));
  const std::string path = hubsim.ReadLine(5s);
  ASSERT_FALSE(path.empty());
  PtyClient client;
  ASSERT_EQ(client.Open(path, 9600, 1), "");
  ASSERT_TRUE(client.Send(BuildReadAllFrame(128)));
  // With --strict-count the reply holds just the 112 registers asked for, 224 bytes; without the
  // flag the other tests get 240 bytes for the same request.
  EXPECT_EQ(client.ReadReply().size(), 3u + 224 + 2);
  // Each channel takes two registers, so channel 5 starts at register (5 - 1) * 2 = 8. The value
  // written has to equal the one given to --zero-value, and a successful write is echoed byte for
  // byte.
  const Frame zero = BuildRequestFrame(128, kWriteSingleRegister, 0x0008, 0x00AA);
  ASSERT_TRUE(client.Send(zero));
  EXPECT_EQ(client.ReadReply(), std::vector<uint8_t>(zero.begin(), zero.end()));
  ASSERT_TRUE(client.Send(BuildReadAllFrame(128)));
  const std::vector<uint8_t> after = client.ReadReply();
  ASSERT_GE(after.size(), 3u + 5 * 4);
  // Channel 5 now reads relative to where it was: a few counts of drift at most.
  const int magnitude = (after[3 + 16 + 1] << 16) | (after[3 + 16 + 2] << 8) | after[3 + 16 + 3];
  // Channel 5's four bytes start at 3 + 16. The first is the sign and is left out; the other three
  // are the magnitude, high byte first.
  EXPECT_LT(magnitude, 100);
  ASSERT_EQ(kill(hubsim.pid(), SIGTERM), 0);
  EXPECT_EQ(hubsim.Wait(5s), 0);
}

// Leading zeros are decimal in every number the flags take, as a user writes them in a list.
TEST_F(HubsimProcess, ReadsLeadingZerosAsDecimalInEveryNumber) {
  Hubsim hubsim;
  // Read as octal, "012" would be 10 and the hub would not answer at address 12, while "09600"
  // would not be a valid number at all.
  ASSERT_TRUE(hubsim.Spawn({"--baud", "09600", "--address", "012"}));
  const std::string path = hubsim.ReadLine(5s);
  ASSERT_FALSE(path.empty()) << hubsim.err();
  PtyClient client;
  ASSERT_EQ(client.Open(path, 9600), "");
  ASSERT_TRUE(client.Send(BuildReadAllFrame(12)));
  const std::vector<uint8_t> reply = client.ReadReply();
  ASSERT_EQ(reply.size(), 245u);
  EXPECT_EQ(reply[0], 12);
  ASSERT_EQ(kill(hubsim.pid(), SIGTERM), 0);
  EXPECT_EQ(hubsim.Wait(5s), 0);
}

TEST_F(HubsimProcess, PlaysTheScriptsItIsGiven) {
  Hubsim hubsim;
  ASSERT_TRUE(hubsim.Spawn({"--script", "3:1234/0", "--script", "60:-20/0"}));
  const std::string path = hubsim.ReadLine(5s);
  ASSERT_FALSE(path.empty());
  PtyClient client;
  ASSERT_EQ(client.Open(path), "");
  ASSERT_TRUE(client.Send(BuildReadAllFrame(128)));
  const std::vector<uint8_t> reply = client.ReadReply();
  ASSERT_EQ(reply.size(), 3u + 240 + 2);
  // Channel 3 starts (3 - 1) * 4 = 8 bytes into the data, and 0x04D2 is 1234.
  EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 3 + 8, reply.begin() + 3 + 12),
            (std::vector<uint8_t>{0x00, 0x00, 0x04, 0xD2}));
  // Channel 60 starts at 59 * 4 = 236. A negative value is sent as sign byte 01 and magnitude, not
  // two's complement: -20 is 01 00 00 14.
  EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 3 + 236, reply.begin() + 3 + 240),
            (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x14}));
  ASSERT_EQ(kill(hubsim.pid(), SIGTERM), 0);
  EXPECT_EQ(hubsim.Wait(5s), 0);
}

TEST_F(HubsimProcess, RefusesToReplaceAFileWithItsLink) {
  const fs::path file = dir_ / "precious";
  std::ofstream(file) << "keep me";
  Hubsim hubsim;
  ASSERT_TRUE(hubsim.Spawn({"--link", file.string()}));
  // A refused link exits with 1, which a script can tell from the 2 that BadFlags expects for a
  // bad command line.
  EXPECT_EQ(hubsim.Wait(5s), 1);
  EXPECT_NE(hubsim.err().find(file.string()), std::string::npos) << hubsim.err();
  EXPECT_TRUE(hubsim.out().empty());
  std::ifstream kept(file);
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "keep me");
}

// A link the simulator did not make is not its to replace, nor to remove on the way out: it
// may be the only name of a user's file, or point at one.
TEST_F(HubsimProcess, RefusesToReplaceALinkThatIsNotItsOwn) {
  const fs::path file = dir_ / "precious";
  std::ofstream(file) << "keep me";
  struct Case {
    const char* name;
    fs::path target;
  };
  // None of these targets lies under /dev/pts, unlike the dangling link that EndSignal expects to
  // be replaced. A missing target alone must not make a link replaceable.
  for (const Case& c : {Case{"to a user's file", file}, Case{"dangling", dir_ / "gone"},
                        Case{"to a device", "/dev/null"}}) {
    SCOPED_TRACE(c.name);
    const fs::path link = dir_ / "hub";
    fs::create_symlink(c.target, link);
    Hubsim hubsim;
    ASSERT_TRUE(hubsim.Spawn({"--link", link.string()}));
    EXPECT_EQ(hubsim.Wait(5s), 1);
    EXPECT_NE(hubsim.err().find(link.string()), std::string::npos) << hubsim.err();
    EXPECT_TRUE(hubsim.out().empty());
    EXPECT_EQ(fs::read_symlink(link), c.target);
    // The next case creates a link of the same name, and create_symlink throws if one exists.
    fs::remove(link);
  }
  std::ifstream kept(file);
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "keep me");
}

// A second simulator started on the link of one still running must not take it over: the
// clients of that name would lose their hub without a word. Once the first is killed, its link
// is a leftover like any other, whoever has its pty's number now.
TEST_F(HubsimProcess, TakesOverALinkOnlyFromASimulatorThatIsGone) {
  const std::string link = (dir_ / "hub").string();
  Hubsim first;
  ASSERT_TRUE(first.Spawn({"--link", link}));
  const std::string firstLine = first.ReadLine(5s);
  // The line is the pty path, a space and the link; only the path is wanted.
  const std::string firstPath = firstLine.substr(0, firstLine.find(' '));
  ASSERT_EQ(firstPath.rfind("/dev/pts/", 0), 0u) << firstLine;

  Hubsim second;
  ASSERT_TRUE(second.Spawn({"--link", link}));
  EXPECT_EQ(second.Wait(5s), 1);
  EXPECT_NE(second.err().find(link), std::string::npos) << second.err();
  EXPECT_TRUE(second.out().empty()) << second.out();
  EXPECT_EQ(fs::read_symlink(link).string(), firstPath);
  {
    // The block closes the client before the first simulator is killed, so the test holds no end
    // of that pty afterwards.
    PtyClient client;
    ASSERT_EQ(client.Open(link), "");
    ASSERT_TRUE(client.Send(BuildReadAllFrame(128)));
    EXPECT_EQ(client.ReadReply().size(), 245u);  // the first still serves its link
  }

  // SIGKILL leaves the simulator no chance to remove its link, which is how a leftover comes
  // about.
  ASSERT_EQ(kill(first.pid(), SIGKILL), 0);
  EXPECT_EQ(first.Wait(5s), 128 + SIGKILL);
  EXPECT_EQ(fs::read_symlink(link).string(), firstPath);  // left behind
  // Its pty's number may go to another simulator meanwhile: the link is still a leftover.
  Hubsim other;
  ASSERT_TRUE(other.Spawn({}));
  const std::string otherPath = other.ReadLine(5s);
  ASSERT_FALSE(otherPath.empty()) << other.err();
  // Pointing the link at a live simulator's pty stands in for a reused number, without waiting for
  // the kernel to hand out the same one. That simulator was started without --link, so the link is
  // not its own.
  fs::remove(link);
  fs::create_symlink(otherPath, link);
  Hubsim third;
  ASSERT_TRUE(third.Spawn({"--link", link}));
  const std::string thirdLine = third.ReadLine(5s);
  ASSERT_FALSE(thirdLine.empty()) << third.err();
  EXPECT_EQ(fs::read_symlink(link).string(), thirdLine.substr(0, thirdLine.find(' ')));
  ASSERT_EQ(kill(third.pid(), SIGTERM), 0);
  EXPECT_EQ(third.Wait(5s), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  // The simulator whose pty the link pointed at must have come through the takeover unharmed.
  ASSERT_EQ(kill(other.pid(), SIGTERM), 0);
  EXPECT_EQ(other.Wait(5s), 0);
}

class BadFlags : public HubsimProcess,
                 public ::testing::WithParamInterface<std::vector<std::string>> {};

// Empty standard output matters as much as the exit code: a script reading the first line must not
// get a path from a run that failed.
TEST_P(BadFlags, ExitTwoWithAMessageAndNoPty) {
  Hubsim hubsim;
  ASSERT_TRUE(hubsim.Spawn(GetParam()));
  EXPECT_EQ(hubsim.Wait(5s), 2);
  EXPECT_FALSE(hubsim.err().empty());
  EXPECT_TRUE(hubsim.out().empty()) << hubsim.out();
}

// Several values sit just past a limit: channel 61 of 60, and 0x10000, one more than 16 bits hold.
// "12abc" and "0.5x" start as valid numbers, so the whole text has to be parsed. NaN compares
// false with everything, so a test for below 0 or above 1 alone would let it through.
INSTANTIATE_TEST_SUITE_P(Flags, BadFlags,
                         ::testing::Values(std::vector<std::string>{"--baud", "12345"},
                                           std::vector<std::string>{"--address", "0"},
                                           std::vector<std::string>{"--address", "255"},
                                           std::vector<std::string>{"--address", "12abc"},
                                           std::vector<std::string>{"--address", ""},
                                           std::vector<std::string>{"--parity", "mark"},
                                           std::vector<std::string>{"--zero-value", "0x10000"},
                                           std::vector<std::string>{"--zero-value", "zero"},
                                           std::vector<std::string>{"--seed", "-1"},
                                           std::vector<std::string>{"--fault-garbage", "1.5"},
                                           std::vector<std::string>{"--fault-late", "-0.1"},
                                           std::vector<std::string>{"--fault-truncate", "often"},
                                           std::vector<std::string>{"--fault-garbage", "nan"},
                                           std::vector<std::string>{"--fault-no-reply", "-nan"},
                                           std::vector<std::string>{"--fault-late", "NaN"},
                                           std::vector<std::string>{"--fault-exception", "inf"},
                                           std::vector<std::string>{"--fault-bit-flip", "0.5x"},
                                           std::vector<std::string>{"--script", "61:0/0"},
                                           std::vector<std::string>{"--script", "1:5"},
                                           std::vector<std::string>{"--link", ""},
                                           std::vector<std::string>{"--no-such-flag"},
                                           std::vector<std::string>{"stray"}));

}  // namespace
}  // namespace tarvix::sim
