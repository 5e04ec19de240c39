// tarvix-cli as an operator runs it, against the simulated hub.
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dialog/tarvix_dlg.h"
#include "fake_controls.h"
#include "gauge/parts_file.h"
#include "held_listener.h"
#include "loopback_listener.h"
#include "record_rows.h"
#include "res/resource_ids.h"
#include "scratch_dir.h"
#include "settings/limits_file.h"
#include "sim/hub_simulator.h"
#include "tcp_relay.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// A copy of the tool that nobody may run: the build may lie in a folder only its owner may
// enter (a clone in /root, or in a folder from mktemp -d). Removed when the tests end.
class ToolForNobody {
 public:
  ToolForNobody()
      : dir_(fs::temp_directory_path() / ("tarvix-cli-nobody-" + std::to_string(getpid()))) {
    constexpr fs::perms kEveryoneRuns = fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec;
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    fs::permissions(dir_, kEveryoneRuns);
    fs::copy_file(TARVIX_CLI_PATH, Path());
    fs::permissions(Path(), kEveryoneRuns);
  }
  ToolForNobody(const ToolForNobody&) = delete;
  ToolForNobody& operator=(const ToolForNobody&) = delete;
  ~ToolForNobody() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path Path() const { return dir_ / "tarvix-cli"; }

 private:
  fs::path dir_;
};

// The environment for a run as nobody: the sanitizer's suppressions lie in the clone, which
// nobody may enter, and a sanitizer that cannot read them ends the tool before it starts.
std::vector<std::string> EnvironmentForNobody() {
  std::vector<std::string> kept;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string variable = *entry;
    if (variable.starts_with("TSAN_OPTIONS=")) {
      // The sanitizers take blanks, colons or commas between their options.
      std::string options;
      const std::string all = variable.substr(13);
      for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = std::min(all.find_first_of(" :,", at), all.size());
        const std::string item = all.substr(at, end - at);
        if (!item.empty() && !item.starts_with("suppressions="))
          options += (options.empty() ? "" : ":") + item;
        at = end + 1;
      }
      variable = "TSAN_OPTIONS=" + options;
    }
    kept.push_back(std::move(variable));
  }
  return kept;
}

// The signals a shell leaves at their defaults for the programs it starts; the test runner
// may have inherited any of them ignored.
void DefaultSignals() {
  for (const int signal : {SIGPIPE, SIGXFSZ, SIGHUP, SIGINT, SIGTERM}) std::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The tool as a child process. Root enters every folder and writes every file, so when the
// tests run as root, `unprivileged` runs it as nobody (a copy, which nobody can reach), for the
// tests about permissions. `inChild` runs in the child just before the tool starts, with its
// standard output and error on the pipes already: a redirection or a limit of the shell.
class CliProcess {
 public:
  explicit CliProcess(std::vector<std::string> args, bool unprivileged = false,
                      const std::function<void()>& inChild = nullptr) {
    const bool asNobody = unprivileged && getuid() == 0;
    if (asNobody) {
      static const ToolForNobody tool;
      args.insert(args.begin(), tool.Path().string());
    } else {
      args.insert(args.begin(), TARVIX_CLI_PATH);
    }
    std::vector<std::string> environment =
        asNobody ? EnvironmentForNobody() : std::vector<std::string>{};
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    int out[2], err[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      DefaultSignals();
      if (inChild) inChild();
      if (asNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
        _exit(126);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      asNobody ? execve(argv[0], argv.data(), envp.data()) : execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;
  ~CliProcess() {
    if (pid_ > 0) Finish(0s);
  }

  void Signal(int signal) const { kill(pid_, signal); }

  // Closes the reading end of standard output, as `| true` does.
  void CloseOutput() {
    if (out_ >= 0) close(out_);
    out_ = -1;
  }
  // Reads standard output up to its first line end, then closes it, as `| head -1` does.
  std::string FirstLineThenClose(std::chrono::seconds deadline = 30s) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + deadline;
    pollfd fd{out_, POLLIN, 0};
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
      if (poll(&fd, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    CloseOutput();
    return line.substr(0, line.find('\n'));
  }

  // Reads standard error until `text` has come `count` times in all; false at the deadline.
  // What was read comes back in Finish too.
  bool WaitForError(const std::string& text, int count, std::chrono::seconds deadline = 30s) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    const auto seen = [&] {
      int found = 0;
      for (auto at = errSoFar_.find(text); at != std::string::npos;
           at = errSoFar_.find(text, at + 1)) {
        ++found;
      }
      return found >= count;
    };
    pollfd fd{err_, POLLIN, 0};
    while (!seen()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) < 0) return false;
      char buffer[4096];
      const ssize_t n = read(err_, buffer, sizeof buffer);
      if (n <= 0) return seen();
      errSoFar_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  // Collects the output until the tool exits; past the deadline it is killed and fails the test.
  Result Finish(std::chrono::seconds deadline = 30s) {
    Result result;
    result.err = std::exchange(errSoFar_, {});
    const auto end = std::chrono::steady_clock::now() + deadline;
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};  // poll passes over a closed one
    int open = (out_ >= 0) + (err_ >= 0);
    while (open > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        kill(pid_, SIGKILL);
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
    waitpid(pid_, &status, 0);
    pid_ = -1;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string errSoFar_;
};

Result RunCli(std::vector<std::string> args, std::chrono::seconds deadline = 30s) {
  return CliProcess(std::move(args)).Finish(deadline);
}

// A waited condition, never a fixed sleep; false when it does not come in time.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::seconds timeout = 20s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Each value field as the recorder writes it for a reading of `counts` at the default scale.
std::string Field(int32_t counts) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(static_cast<float>(counts) * 0.001f));
  return text;
}

// The 60 value,verdict pairs of a row, after its time stamp.
std::vector<std::pair<std::string, std::string>> ValueFields(const std::string& row) {
  std::vector<std::string> fields;
  std::stringstream in(row);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t i = 1; i + 1 < fields.size(); i += 2)
    pairs.emplace_back(fields[i], fields[i + 1]);
  return pairs;
}

const std::pair<std::string, std::string> kMark{"-999.000000", "ng"};

// The complete rows of a record still being written: a row on its way may be cut.
std::vector<std::string> RowsSoFar(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> rows;
  for (std::size_t start = 0, end; (end = all.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    rows.push_back(all.substr(start, end - start));
  }
  return rows;
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(hub_.Start(&error)) << error;
    for (int c = 1; c <= 60; ++c) hub_.SetChannelCounts(c, c * 100 - 3000);
    dir_ = tarvix::testing::MakeScratchDir("tarvix-cli");
  }
  void TearDown() override {
    hub_.Stop();
    // A folder that a test shut to its owner cannot be emptied until it is opened again.
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.symlink_status().type() == fs::file_type::directory) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
      }
    }
    fs::remove_all(dir_);
  }
  // Adds the simulator's port and no settle; "{dir}" in an argument stands for the test's folder.
  std::vector<std::string> Hub(std::vector<std::string> args) {
    for (std::string& arg : args) {
      if (const auto at = arg.find("{dir}"); at != std::string::npos)
        arg.replace(at, 5, dir_.string());
    }
    if (std::find(args.begin(), args.end(), "--port") == args.end()) {
      args.insert(args.end(), {"--port", hub_.SlavePath()});
    }
    args.insert(args.end(), {"--settle-ms", "0"});
    return args;
  }

  // Records two rows by the limits file `limits`; each holds `judged`, readings with their
  // verdicts.
  void ExpectRowsJudgedBy(const fs::path& limits, const std::string& judged) {
    const fs::path out = dir_ / "run.csv";
    const Result r =
        RunCli(Hub({"record", "--rows", "2", "--limits", limits.string(), "--out", out.string()}));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = tarvix::testing::ReadRecordRows(out);
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) EXPECT_NE(row.find(judged), std::string::npos) << row;
  }

  tarvix::sim::HubSimulator hub_{tarvix::sim::HubOptions{}};
  fs::path dir_;
};

struct Carried {
  const char* name;
  std::optional<int> byteCount;  // the reply's, or the hub's own (240)
  int channels;                  // lines printed
  int status;
  const char* note;  // on standard error, or "" for none
};

void PrintTo(const Carried& c, std::ostream* os) {
  *os << c.name;
}

class PollCarriedTest : public CliTest, public ::testing::WithParamInterface<Carried> {};

TEST_P(PollCarriedTest, PrintsOnlyTheChannelsTheReplyCarried) {
  hub_.SetByteCountOverride(GetParam().byteCount);
  const Result r = RunCli(Hub({"poll"}));
  EXPECT_EQ(r.status, GetParam().status) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  int channel = 0;
  while (std::getline(lines, line)) {
    ++channel;
    EXPECT_EQ(line, std::to_string(channel) + " " + Field(channel * 100 - 3000));
  }
  EXPECT_EQ(channel, GetParam().channels);
  if (*GetParam().note == '\0') {
    EXPECT_TRUE(r.err.empty()) << r.err;
  } else {
    EXPECT_NE(r.err.find(GetParam().note), std::string::npos) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PollCarriedTest,
                         ::testing::Values(Carried{"AllSixty", std::nullopt, 60, 0, ""},
                                           Carried{"ExactlySixty", 240, 60, 0, ""},
                                           Carried{"StrictModbusCount", 224, 56, 0,
                                                   "the reply carried 56 of 60 channels"},
                                           Carried{"OneChannelAndAPart", 7, 1, 0,
                                                   "the reply carried 1 of 60 channels"},
                                           Carried{"ThreeBytes", 3, 0, 1, "no channel"},
                                           Carried{"NoBytes", 0, 0, 1, "no channel"}),
                         [](const auto& info) { return std::string(info.param.name); });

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

// The text of a trace line "tarvix <seconds with three decimals> <text>".
std::optional<std::string> TracedText(const std::string& line) {
  constexpr std::string_view kPrefix = "tarvix ";
  if (line.rfind(kPrefix, 0) != 0) return std::nullopt;
  const std::size_t point = line.find('.', kPrefix.size());
  const std::size_t space = line.find(' ', kPrefix.size());
  const auto digits = [&](std::size_t from, std::size_t to) {
    return to > from && std::all_of(line.begin() + static_cast<std::ptrdiff_t>(from),
                                    line.begin() + static_cast<std::ptrdiff_t>(to),
                                    [](char c) { return c >= '0' && c <= '9'; });
  };
  if (point == std::string::npos || space != point + 4 || !digits(kPrefix.size(), point) ||
      !digits(point + 1, space)) {
    return std::nullopt;
  }
  return line.substr(space + 1);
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
  for (std::string text; std::getline(err, text);) {
    if (const auto entry = TracedText(text)) traced.push_back(*entry);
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

// The trace's lines come from the acquisition thread while the record's counts come from the
// main thread: each keeps a line of its own, never glued to the end of another.
TEST_F(CliTest, ATracedRecordKeepsItsCountsAndTheTraceOnLinesOfTheirOwn) {
  const Result r = RunCli(Hub({"--trace", "record", "--seconds", "2.5", "--out", "{dir}/run.csv"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("rows "), std::string::npos) << r.err;  // a count came
  std::istringstream lines(r.err);
  int traced = 0;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find("tarvix ");
    EXPECT_TRUE(at == std::string::npos || at == 0) << line;
    traced += at == 0;
  }
  EXPECT_GT(traced, 0);
}

struct BadFlags {
  const char* name;
  std::vector<std::string> args;
  const char* says = "";  // part of the message, when the case names one
  std::function<void(const fs::path& dir)> prepare = nullptr;
  bool asNobody = false;  // a case about permissions, which root passes by
};

void PrintTo(const BadFlags& c, std::ostream* os) {
  *os << c.name;
}

class BadFlagsTest : public CliTest, public ::testing::WithParamInterface<BadFlags> {};

TEST_P(BadFlagsTest, AreRefusedBeforeThePortOpens) {
  if (GetParam().prepare) GetParam().prepare(dir_);
  const auto before = fs::directory_iterator(dir_);
  const std::size_t entries = static_cast<std::size_t>(std::distance(begin(before), end(before)));
  const Result r = CliProcess(Hub(GetParam().args), GetParam().asNobody).Finish();
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_FALSE(r.err.empty());
  EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
  EXPECT_EQ(hub_.Stats().requests, 0u);
  // Nothing is left behind.
  const auto after = fs::directory_iterator(dir_);
  EXPECT_EQ(static_cast<std::size_t>(std::distance(begin(after), end(after))), entries);
}

void MakeSymlinkLoop(const fs::path& dir) {
  fs::create_symlink(dir / "b", dir / "a");
  fs::create_symlink(dir / "a", dir / "b");
}

void MakeShutFolder(const fs::path& dir) {
  fs::create_directory(dir / "shut");
  fs::permissions(dir / "shut", fs::perms::none);
}

void MakeFifo(const fs::path& dir) {
  ASSERT_EQ(mkfifo((dir / "limits.fifo").c_str(), 0644), 0);
}

void MakeWrongLimits(const fs::path& dir) {
  std::ofstream(dir / "limits.csv") << "\xEF\xBB\xBF"
                                       "1,0.5,-0.5\n+2,1e-50,-1\n3,0.1,0.2\n";
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadFlagsTest,
    ::testing::Values(
        BadFlags{"Channel0", {"zero", "--channel", "0"}},
        BadFlags{"Channel61", {"zero", "--channel", "61"}},
        BadFlags{"ChannelLetters", {"zero", "--channel", "x1"}},
        BadFlags{"Baud", {"poll", "--baud", "12345"}},
        BadFlags{
            "NetworkPortWithoutPort", {"poll", "--port", "tcp://127.0.0.1"}, "tcp://HOST:PORT"},
        BadFlags{"NetworkPort0", {"poll", "--port", "tcp://127.0.0.1:0"}, "tcp://HOST:PORT"},
        BadFlags{"NetworkIpv6WithoutBrackets",
                 {"record", "--port", "tcp://::1:4001"},
                 "tcp://HOST:PORT"},
        BadFlags{"Address0", {"poll", "--address", "0"}},
        BadFlags{"Address256", {"poll", "--address", "256"}},
        BadFlags{"AddressHuge", {"poll", "--address", "99999999999999999999"}},
        BadFlags{"Parity", {"poll", "--parity", "mark"}},
        BadFlags{"Precision", {"poll", "--precision", "0.01"}},
        BadFlags{"Interval0", {"record", "--interval", "0"}},
        BadFlags{"IntervalHuge", {"record", "--interval", "360000001"}}, BadFlags{"NoCommand", {}},
        BadFlags{"SetAddress255", {"set-address", "255"}},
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
        BadFlags{"SecondsNan", {"record", "--seconds", "nan"}, "not a finite number"},
        BadFlags{"SecondsMinusNan", {"record", "--seconds", "-nan"}, "not a finite number"},
        BadFlags{"SecondsInfinite", {"record", "--seconds", "inf"}, "not a finite number"},
        BadFlags{"LimitsMissing", {"record", "--limits", "/nonexistent/limits.csv"}},
        BadFlags{"PortEmpty", {"poll", "--port", ""}},
        BadFlags{"UnknownFlag", {"poll", "--speed", "fast"}},
        BadFlags{"PortTooLong", {"poll", "--port", std::string(300, 'p')}},
        BadFlags{"UnknownCommand", {"frobnicate"}, "unknown command \"frobnicate\""},
        BadFlags{"UnknownCommandAfterTrace", {"--trace", "frob"}, "unknown command \"frob\""},
        BadFlags{"MisspeltCommand", {"pol", "--baud", "9600"}, "unknown command \"pol\""},
        BadFlags{"OutNameTooLong",
                 {"record", "--rows", "1", "--out", "{dir}/" + std::string(300, 'n')},
                 "too long"},
        BadFlags{"OutThroughASymlinkLoop",
                 {"record", "--rows", "1", "--out", "{dir}/a/run.csv"},
                 "symbolic links",
                 MakeSymlinkLoop},
        BadFlags{"OutInAFolderNotToBeEntered",
                 {"record", "--rows", "1", "--out", "{dir}/shut/run.csv"},
                 "Permission denied",
                 MakeShutFolder,
                 /*asNobody=*/true},
        BadFlags{"OutInAMissingFolder",
                 {"record", "--rows", "1", "--out", "{dir}/missing/run.csv"},
                 "No such file"},
        BadFlags{"OutIsAFolder", {"record", "--rows", "1", "--out", "{dir}"}, "already exists"},
        BadFlags{"LimitsEndless",
                 {"record", "--rows", "1", "--limits", "/dev/zero"},
                 "not a regular file"},
        BadFlags{"LimitsFifo",
                 {"record", "--rows", "1", "--limits", "{dir}/limits.fifo"},
                 "not a regular file",
                 MakeFifo},
        BadFlags{"LimitsUpperBelowLower",
                 {"record", "--rows", "1", "--limits", "{dir}/limits.csv"},
                 "line 3: the upper limit is below the lower one",
                 MakeWrongLimits}),
    [](const auto& info) { return std::string(info.param.name); });

// What stands at the --port path.
enum class PortTarget { kMissing, kRegularFile, kFolder, kDevNull, kHeldPty, kSocket, kLinkLoop };

struct OpenCase {
  const char* name;
  PortTarget target;
  const char* reason;
  const char* printed;  // the port's own diagnostic, first on standard error; %s: the path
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
      case PortTarget::kSocket: {
        // A listening Unix socket, as a daemon leaves one: there, but no device.
        const fs::path path = dir_ / "sock";
        holder_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_GE(holder_, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        EXPECT_LT(path.string().size(), sizeof address.sun_path);
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(bind(holder_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(holder_, 1), 0);
        return path.string();
      }
      case PortTarget::kLinkLoop: {
        const fs::path path = dir_ / "loop";
        fs::create_symlink(path.filename(), path);
        return path.string();
      }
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
  EXPECT_EQ(r.err.substr(0, std::strlen(printed)), printed) << r.err;
  EXPECT_EQ(r.out, "");  // standard output carries results only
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
                               "ERROR!!!"},
                      // There, so not "not found": neither leads to a serial device.
                      OpenCase{"UnixSocket", PortTarget::kSocket, "not a serial device",
                               "failed to get current serial parameters"},
                      OpenCase{"SymlinkLoop", PortTarget::kLinkLoop, "not a serial device",
                               "failed to get current serial parameters"}),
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

// The window saves its limits table with the same writer.
TEST_F(CliTest, RecordJudgesByALimitsFileTheWindowSaved) {
  const fs::path limits = dir_ / "saved.csv";
  ASSERT_EQ(tarvix::settings::WriteLimitsFile(limits, {{2, -2.85f, -10.0f}, {1, 0.0f, -2.95f}}),
            "");
  ExpectRowsJudgedBy(limits, ",-2.900000,ok,-2.800000,ng,");
}

// The same, saved by the window's limits table itself, cells as typed; the tool's verdicts are
// those of the limits the table showed.
TEST_F(CliTest, RecordJudgesByTheWindowsLimitsTable) {
  const fs::path limits = dir_ / "table" / "saved.csv";
  {
    tarvix::dialog::testing::FakeControls controls;
    tarvix::dialog::CTarvixDlg window(controls, tarvix::dialog::Options{});
    window.OnInitDialog();
    const auto cell = [](int base, int channel) {
      return tarvix::dialog::ControlId{tarvix::res::kLimitsTableTemplate, base + channel};
    };
    controls.whileModal = [&](int) {
      controls[cell(tarvix::res::kTableUpperBase, 1)].text = "0";
      controls[cell(tarvix::res::kTableLowerBase, 1)].text = "-2.95";
      controls[cell(tarvix::res::kTableUpperBase, 2)].text = "-2.85";
      controls[cell(tarvix::res::kTableLowerBase, 2)].text = "-1e1";
      controls.chosenFile = limits.string();
      window.OnControlEvent(cell(tarvix::res::kTableSaveButton, 0),
                            tarvix::dialog::EventKind::kAction);
      return tarvix::dialog::kCancelResult;
    };
    window.OnControlEvent({tarvix::res::kMainTemplate, tarvix::res::kLimitsTableButton},
                          tarvix::dialog::EventKind::kAction);
    ASSERT_TRUE(controls.messages.empty()) << controls.messages[0].text;
  }
  ExpectRowsJudgedBy(limits, ",-2.900000,ok,-2.800000,ng,-2.700000,ok,");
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

// A script that pads its numbers means them in decimal: "010" is ten, never octal eight, and
// "09" is nine, whether a flag's value or a command's own.
TEST_F(CliTest, NumbersWithLeadingZerosAreDecimal) {
  const Result zeroed = RunCli(Hub({"zero", "--channel", "010"}));
  ASSERT_EQ(zeroed.status, 0) << zeroed.err;
  EXPECT_EQ(zeroed.out, "channel 10 zeroed\n");
  const auto frames = hub_.ReceivedFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0][3], 2 * (10 - 1));  // channel 10's register

  const Result moved = RunCli(Hub({"set-address", "012", "--address", "0128"}));
  EXPECT_EQ(moved.status, 0) << moved.err;
  EXPECT_EQ(hub_.Address(), 12);

  const fs::path out = dir_ / "run.csv";
  const Result recorded = RunCli(Hub(
      {"record", "--rows", "09", "--interval", "010", "--address", "012", "--out", out.string()}));
  EXPECT_EQ(recorded.status, 0) << recorded.err;
  EXPECT_EQ(tarvix::testing::ReadRecordRows(out).size(), 9u);
}

struct WrongSettings {
  const char* name;
  std::vector<std::string> args;  // the hub is at 38400 baud, no parity, address 128
  const char* at;                 // the settings named in the message
};

void PrintTo(const WrongSettings& c, std::ostream* os) {
  *os << c.name;
}

class WrongSettingsTest : public CliTest, public ::testing::WithParamInterface<WrongSettings> {};

// The hub cannot hear a command at settings it is not at: nothing is sent, and the message
// says so rather than that the hub ignored it.
TEST_P(WrongSettingsTest, SendNothingAndSaySo) {
  const Result r = RunCli(Hub(GetParam().args));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(std::string("the hub does not answer at ") + GetParam().at),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("nothing sent"), std::string::npos) << r.err;
  ASSERT_TRUE(hub_.WaitForRequests(1, 5s));
  EXPECT_EQ(hub_.Stats().requests, 1u);  // the poll alone
  EXPECT_EQ(hub_.Stats().settingsApplied, 0u);
  EXPECT_EQ(hub_.Baud(), 38400u);
  EXPECT_EQ(hub_.ParityCode(), 0);
  EXPECT_EQ(hub_.Address(), 128);
}

INSTANTIATE_TEST_SUITE_P(Table, WrongSettingsTest,
                         ::testing::Values(WrongSettings{"Baud",
                                                         {"set-baud", "19200", "--baud", "9600"},
                                                         "9600 baud, parity none, address 128"},
                                           WrongSettings{"Parity",
                                                         {"set-parity", "even", "--parity", "odd"},
                                                         "38400 baud, parity odd, address 128"},
                                           WrongSettings{"Address",
                                                         {"set-address", "12", "--address", "7"},
                                                         "38400 baud, parity none, address 7"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliTest, SettingsAreNotSentToASilentHub) {
  hub_.SetSilent(true);
  const Result r = RunCli(Hub({"set-baud", "9600"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("nothing sent"), std::string::npos) << r.err;
  const auto frames = hub_.ReceivedFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0][1], 0x03);  // the poll, no write
}

TEST_F(CliTest, RecordAgainstASilentHubWritesOnlyFailureMarksAndExitsOne) {
  hub_.SetSilent(true);
  const fs::path out = dir_ / "run.csv";
  const Result r =
      RunCli(Hub({"record", "--interval", "50", "--rows", "5", "--out", out.string()}));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("not one poll was good"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("no answer: time-out"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("good=0 "), std::string::npos) << r.out;
  const auto rows = tarvix::testing::ReadRecordRows(out);
  ASSERT_EQ(rows.size(), 5u);
  for (const auto& row : rows) {
    const auto pairs = ValueFields(row);
    ASSERT_EQ(pairs.size(), 60u) << row;
    for (const auto& pair : pairs) EXPECT_EQ(pair, kMark) << row;
  }
}

TEST(CliStrictHubTest, RecordNeverWritesAValueTheHubDidNotSend) {
  tarvix::sim::HubOptions options;
  options.strictCount = true;  // 224 bytes: channels 1 to 56
  options.logSent = true;
  tarvix::sim::HubSimulator hub(options);
  std::string error;
  ASSERT_TRUE(hub.Start(&error)) << error;
  const fs::path out = fs::temp_directory_path() / ("tarvix-strict-" + std::to_string(getpid()));
  fs::remove(out);
  const Result r = RunCli({"record", "--port", hub.SlavePath(), "--settle-ms", "0", "--interval",
                           "20", "--rows", "30", "--out", out.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto rows = tarvix::testing::ReadRecordRows(out);
  fs::remove(out);
  hub.Stop();
  ASSERT_EQ(rows.size(), 30u);
  const auto sent = hub.SentCountsByChannel();
  ASSERT_EQ(sent.size(), 60u);
  std::vector<std::unordered_set<std::string>> fields(60);
  for (std::size_t c = 0; c < 60; ++c) {
    for (const int32_t counts : sent[c]) fields[c].insert(Field(counts));
  }
  for (const auto& row : rows) {
    const auto pairs = ValueFields(row);
    ASSERT_EQ(pairs.size(), 60u) << row;
    for (std::size_t c = 0; c < 60; ++c) {
      SCOPED_TRACE("channel " + std::to_string(c + 1));
      if (c >= 56) {
        EXPECT_EQ(pairs[c], kMark);  // never carried
      } else if (pairs[c] != kMark) {
        EXPECT_TRUE(fields[c].count(pairs[c].first)) << pairs[c].first << " was never sent";
      }
    }
  }
}

TEST_F(CliTest, RecordSaysWhenTheLinkIsLostAndBack) {
  const fs::path out = dir_ / "run.csv";
  CliProcess run(Hub({"record", "--interval", "20", "--out", out.string()}));
  ASSERT_TRUE(WaitUntil([&] { return RowsSoFar(out).size() >= 3; }));
  hub_.SetSilent(true);
  const uint64_t silentFrom = hub_.Stats().requests;
  ASSERT_TRUE(hub_.WaitForRequests(silentFrom + 5, 20s));
  hub_.SetSilent(false);
  ASSERT_TRUE(hub_.WaitForRequests(hub_.Stats().requests + 10, 20s));
  run.Signal(SIGINT);
  const Result r = run.Finish();
  EXPECT_EQ(r.status, 0) << r.err;
  const auto lost = r.err.find("link lost: time-out");
  const auto back = r.err.find("link back after");
  EXPECT_NE(lost, std::string::npos) << r.err;
  EXPECT_NE(back, std::string::npos) << r.err;
  EXPECT_LT(lost, back) << r.err;
  // Every row holds the hub's readings or, while it was silent, failure marks only.
  const auto rows = tarvix::testing::ReadRecordRows(out);
  bool marked = false;
  for (const auto& row : rows) {
    const auto pairs = ValueFields(row);
    ASSERT_EQ(pairs.size(), 60u) << row;
    const bool mark = pairs[0] == kMark;
    marked = marked || mark;
    for (std::size_t c = 0; c < 60; ++c) {
      EXPECT_EQ(pairs[c].first, mark ? kMark.first : Field(static_cast<int>(c + 1) * 100 - 3000))
          << row;
    }
  }
  EXPECT_TRUE(marked);
}

// The record file is made before the port opens; when no row goes into it, it is removed.
TEST_F(CliTest, RecordThatNeverBeganLeavesNoFile) {
  const fs::path out = dir_ / "run.csv";
  const Result r = RunCli({"record", "--port", "/dev/ttyTarvixMissing", "--out", out.string()});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_FALSE(fs::exists(out));
}

// A hub on the open port that never answers, or cuts every reply short: polls fail back to
// back, and the tool must keep its deadline and its Ctrl-C all the same.
struct Unanswering {
  const char* name;
  bool silent;
  double truncate;
};

void PrintTo(const Unanswering& u, std::ostream* os) {
  *os << u.name;
}

class UnansweringHubTest : public CliTest, public ::testing::WithParamInterface<Unanswering> {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    hub_.SetSilent(GetParam().silent);
    hub_.SetFaults({.truncate = GetParam().truncate});
  }
};

TEST_P(UnansweringHubTest, RecordKeepsItsDeadline) {
  for (int run = 0; run < 2; ++run) {
    const auto begin = std::chrono::steady_clock::now();
    const Result r = RunCli(Hub({"record", "--seconds", "3", "--interval", "100", "--out",
                                 (dir_ / ("run" + std::to_string(run) + ".csv")).string()}));
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(took, 6s) << "run " << run << ": " << std::chrono::duration<double>(took).count();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("polls="), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("not one poll was good"), std::string::npos) << r.err;
  }
}

TEST_P(UnansweringHubTest, RecordStopsAtCtrlC) {
  for (const int polls : {3, 30}) {  // before recording began, and after
    const uint64_t before = hub_.Stats().requests;
    CliProcess run(Hub({"record", "--interval", "100", "--out",
                        (dir_ / ("run" + std::to_string(polls) + ".csv")).string()}));
    ASSERT_TRUE(hub_.WaitForRequests(before + static_cast<uint64_t>(polls), 30s));
    const auto signalled = std::chrono::steady_clock::now();
    run.Signal(SIGINT);
    const Result r = run.Finish(20s);
    const auto took = std::chrono::steady_clock::now() - signalled;
    EXPECT_LT(took, 2s) << "after " << polls
                        << " polls: " << std::chrono::duration<double>(took).count() << " s";
    EXPECT_NE(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.find("stopped") != std::string::npos ||
                r.out.find("polls=") != std::string::npos)
        << r.out << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Hubs, UnansweringHubTest,
                         ::testing::Values(Unanswering{"Silent", true, 0.0},
                                           Unanswering{"TruncatesEveryReply", false, 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliTest, CtrlCDuringTheSettleStopsAtOnce) {
  const fs::path out = dir_ / "run.csv";
  // A settle far beyond the deadline of the run: only the stop can end it in time.
  CliProcess run(
      {"record", "--port", hub_.SlavePath(), "--settle-ms", "60000", "--out", out.string()});
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(out); }));  // the stop requests are set up
  run.Signal(SIGINT);
  const Result r = run.Finish(20s);
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_NE(r.err.find("stopped"), std::string::npos) << r.err;
  EXPECT_EQ(hub_.Stats().requests, 0u);
  EXPECT_FALSE(fs::exists(out));
}

// A real full disk: a tmpfs of one page, filled. Mounting needs root; elsewhere it is skipped.
TEST_F(CliTest, RecordOnAFullDiskSaysSoAndLeavesNoFile) {
  const fs::path disk = dir_ / "disk";
  fs::create_directory(disk);
  if (mount("tarvix-full", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=4k") !=
      0) {
    GTEST_SKIP() << "cannot mount a small tmpfs: " << std::strerror(errno);
  }
  struct Unmount {
    const fs::path& at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  {
    std::ofstream filler(disk / "filler", std::ios::binary);
    const std::string block(512, 'x');
    for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) filler.flush();
  }
  const fs::path out = disk / "run.csv";
  const Result r = RunCli(Hub({"record", "--rows", "3", "--out", out.string()}));
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("cannot write " + out.string() + ": No space left on device"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("the file is removed"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out));
}

// Where standard output goes when it cannot be written.
enum class Sink {
  kFullDevice,           // > /dev/full
  kClosedPipe,           // | true: closed before the tool writes
  kBothClosedByHeadOne,  // 2>&1 | head -1: both streams, closed after the first line
  kNotOpen,              // <&- >&-: no standard input or output at all, as a scheduler may start it
};

struct OutputCase {
  const char* name;
  std::vector<std::string> args;
  Sink sink;
  std::size_t rows;  // in the record file {dir}/run.csv; 0: no record
  const char* says;  // on standard error, unless it went to the closed pipe too
};

void PrintTo(const OutputCase& c, std::ostream* os) {
  *os << c.name;
}

class OutputFailureTest : public CliTest, public ::testing::WithParamInterface<OutputCase> {};

// An output that cannot be written is a write failure, never the end of the tool by a signal: it
// says so where it still can, and a record goes on to its end with every row whole.
TEST_P(OutputFailureTest, ExitsThreeAndSaysWhy) {
  const OutputCase& c = GetParam();
  const auto redirect = [&] {
    if (c.sink == Sink::kFullDevice) {
      const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
      if (full < 0 || dup2(full, STDOUT_FILENO) < 0) _exit(125);
    } else if (c.sink == Sink::kBothClosedByHeadOne) {
      dup2(STDOUT_FILENO, STDERR_FILENO);
    } else if (c.sink == Sink::kNotOpen) {
      close(STDIN_FILENO);
      close(STDOUT_FILENO);
    }
  };
  CliProcess run(Hub(c.args), false, redirect);
  if (c.sink == Sink::kClosedPipe) run.CloseOutput();
  if (c.sink == Sink::kBothClosedByHeadOne) {
    EXPECT_EQ(run.FirstLineThenClose(), "tarvix-cli: recording to " + (dir_ / "run.csv").string());
  }
  const Result r = run.Finish();
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  if (c.rows > 0) {
    EXPECT_EQ(tarvix::testing::ReadRecordRows(dir_ / "run.csv").size(), c.rows);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutputFailureTest,
    ::testing::Values(
        OutputCase{"PollToAClosedPipe",
                   {"poll"},
                   Sink::kClosedPipe,
                   0,
                   "tarvix-cli: cannot write the readings to standard output: Broken pipe\n"},
        OutputCase{"PollToAFullDevice",
                   {"poll"},
                   Sink::kFullDevice,
                   0,
                   "tarvix-cli: cannot write the readings to standard output: No space left on "
                   "device\n"},
        OutputCase{"HelpToAFullDevice",
                   {"--help"},
                   Sink::kFullDevice,
                   0,
                   "tarvix-cli: cannot write the help to standard output: No space left on "
                   "device\n"},
        OutputCase{"ZeroToAClosedPipe",
                   {"zero", "--channel", "3"},
                   Sink::kClosedPipe,
                   0,
                   "tarvix-cli: cannot write the result to standard output: Broken pipe\n"},
        OutputCase{"ZeroToAFullDevice",
                   {"zero", "--channel", "3"},
                   Sink::kFullDevice,
                   0,
                   "tarvix-cli: cannot write the result to standard output: No space left on "
                   "device\n"},
        OutputCase{"RecordToAClosedPipe",
                   {"record", "--interval", "20", "--rows", "10", "--out", "{dir}/run.csv"},
                   Sink::kClosedPipe,
                   10,
                   "tarvix-cli: cannot write the summary to standard output: Broken pipe\n"},
        OutputCase{"RecordToAFullDevice",
                   {"record", "--interval", "20", "--rows", "10", "--out", "{dir}/run.csv"},
                   Sink::kFullDevice,
                   10,
                   "tarvix-cli: cannot write the summary to standard output: No space left on "
                   "device\n"},
        OutputCase{"PollWithoutStandardStreams",
                   {"poll"},
                   Sink::kNotOpen,
                   0,
                   "tarvix-cli: cannot write the readings to standard output: Bad file "
                   "descriptor\n"},
        OutputCase{"RecordWithBothStreamsToHeadOne",
                   {"record", "--interval", "20", "--rows", "30", "--out", "{dir}/run.csv"},
                   Sink::kBothClosedByHeadOne,
                   30,
                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

class RecordStopSignalTest : public CliTest, public ::testing::WithParamInterface<int> {};

// Ctrl-C, a request to terminate and the hang-up of the terminal all end a record the same way:
// its summary printed, every row whole, the file kept.
TEST_P(RecordStopSignalTest, EndsWithTheSummaryAndWholeRows) {
  const fs::path out = dir_ / "run.csv";
  CliProcess run(Hub({"record", "--interval", "20", "--out", out.string()}));
  ASSERT_TRUE(WaitUntil([&] { return RowsSoFar(out).size() >= 3; }));
  run.Signal(GetParam());
  const Result r = run.Finish();
  EXPECT_EQ(r.status, 0) << r.err;
  const auto rows = tarvix::testing::ReadRecordRows(out);
  EXPECT_GE(rows.size(), 3u);
  EXPECT_NE(r.out.find("rows=" + std::to_string(rows.size()) + " "), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Signals, RecordStopSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// The file-size limit (ulimit -f) is a full disk to the record: the file cut back to whole rows
// and kept, the summary printed, the reason said.
TEST_F(CliTest, RecordAtTheFileSizeLimitEndsAsOnAFullDisk) {
  const fs::path out = dir_ / "run.csv";
  constexpr rlim_t kLimit = 10000;  // about a dozen rows, the last one cut by the limit
  CliProcess run(Hub({"record", "--interval", "20", "--out", out.string()}), false, [] {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = kLimit;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
  });
  const Result r = run.Finish();
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("recording stopped: cannot write " + out.string() +
                       ": File too large (the file-size limit)"),
            std::string::npos)
      << r.err;
  const auto rows = tarvix::testing::ReadRecordRows(out);
  EXPECT_GE(rows.size(), 1u);
  EXPECT_LE(fs::file_size(out), kLimit);
  EXPECT_NE(r.out.find("rows=" + std::to_string(rows.size()) + " "), std::string::npos) << r.out;
}

// A record file deleted under a running record takes no more rows into nowhere: the record
// stops within about a second, with the reason and a failed status.
TEST_F(CliTest, RecordWhoseFileIsDeletedStopsAndSaysSo) {
  const fs::path out = dir_ / "run.csv";
  CliProcess run(Hub({"record", "--interval", "20", "--out", out.string()}));
  ASSERT_TRUE(WaitUntil([&] { return RowsSoFar(out).size() >= 3; }));
  fs::remove(out);
  const Result r = run.Finish(15s);
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("recording stopped: " + out.string() + " was deleted while recording"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(out));
}

struct UncheckedCase {
  const char* name;
  std::vector<std::string> args;  // the hub is at 38400 baud, no parity, address 128
  const char* says;
  std::function<bool(const tarvix::sim::HubSimulator&)> changed;
};

void PrintTo(const UncheckedCase& c, std::ostream* os) {
  *os << c.name;
}

class SettingsStoppedAfterSendingTest : public CliTest,
                                        public ::testing::WithParamInterface<UncheckedCase> {};

// Once the frame is out the hub has the change: a stop before the check says what was sent and
// where the hub may now be, not that nothing was done.
TEST_P(SettingsStoppedAfterSendingTest, SayWhatWasSent) {
  const UncheckedCase& c = GetParam();
  std::vector<std::string> args = c.args;
  // The stop comes during the settle before the check; the settle before the first poll is as
  // long, which bounds the run.
  args.insert(args.end(), {"--port", hub_.SlavePath(), "--settle-ms", "4000"});
  CliProcess run(args);
  ASSERT_TRUE(WaitUntil([&] { return hub_.Stats().settingsApplied == 1; }));
  run.Signal(SIGINT);
  const Result r = run.Finish();
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("tarvix-cli: stopped"), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_TRUE(c.changed(hub_));
  EXPECT_EQ(hub_.ReceivedFrames().size(), 2u);  // the first poll and the change, no check
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsStoppedAfterSendingTest,
    ::testing::Values(
        UncheckedCase{"Baud",
                      {"set-baud", "9600"},
                      "tarvix-cli: set-baud: baud rate 9600 sent, then stopped before checking it; "
                      "the hub may now use the new setting (9600 baud, parity none, address 128)\n",
                      [](const auto& hub) { return hub.Baud() == 9600u; }},
        UncheckedCase{"Parity",
                      {"set-parity", "even"},
                      "tarvix-cli: set-parity: parity even sent, then stopped before checking "
                      "it; the hub may now use the new setting (38400 baud, parity even, "
                      "address 128)\n",
                      [](const auto& hub) { return hub.ParityCode() == 2; }},
        UncheckedCase{"Address",
                      {"set-address", "12"},
                      "tarvix-cli: set-address: address 12 sent, then stopped before checking "
                      "it; the hub may now use the new setting (38400 baud, parity none, "
                      "address 12)\n",
                      [](const auto& hub) { return hub.Address() == 12; }}),
    [](const auto& info) { return std::string(info.param.name); });

// Ctrl-C while the first poll is under way comes before the change: nothing goes out, and the
// hub keeps the baud rate the operator stopped from changing.
TEST(CliSettingsStopTest, CtrlCDuringTheFirstPollSendsNothing) {
  for (int attempt = 1; attempt <= 5; ++attempt) {
    tarvix::sim::HubSimulator hub{tarvix::sim::HubOptions{}};
    std::string error;
    ASSERT_TRUE(hub.Start(&error)) << error;
    hub.SetReplyDelay(70ms);  // well within the reply's budget
    CliProcess run({"--trace", "set-baud", "9600", "--port", hub.SlavePath(), "--settle-ms", "0"});
    ASSERT_TRUE(run.WaitForError("tx 80 03", 1));
    run.Signal(SIGINT);
    // The hub counts a request once its answer is out: none yet, so the poll was still on.
    const bool duringThePoll = hub.Stats().requests == 0;
    const Result r = run.Finish();
    if (!duringThePoll) continue;  // the machine was too slow to tell; again
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.err.find("tarvix-cli: stopped; nothing sent\n"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(hub.Baud(), 38400u);
    EXPECT_EQ(hub.Stats().settingsApplied, 0u);
    return;
  }
  ADD_FAILURE() << "the stop never came while the poll was under way";
}

// A terminal given as the port (poll --port /dev/tty) is left as the tool found it, whether the
// command succeeded or failed.
TEST_F(CliTest, ThePortsTerminalSettingsAreGivenBack) {
  const int terminal = open(hub_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{terminal};
  termios cooked{};
  ASSERT_EQ(tcgetattr(terminal, &cooked), 0);
  cooked.c_iflag |= ICRNL | IXON;
  cooked.c_oflag |= OPOST | ONLCR;
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  ASSERT_EQ(tcsetattr(terminal, TCSANOW, &cooked), 0);
  ASSERT_EQ(tcgetattr(terminal, &cooked), 0);  // as the driver keeps them
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent hub" : "answering hub");
    hub_.SetSilent(silent);
    EXPECT_EQ(RunCli(Hub({"poll"})).status, silent ? 1 : 0);
    termios after{};
    ASSERT_EQ(tcgetattr(terminal, &after), 0);
    EXPECT_EQ(after.c_iflag, cooked.c_iflag);
    EXPECT_EQ(after.c_oflag, cooked.c_oflag);
    EXPECT_EQ(after.c_cflag, cooked.c_cflag);
    EXPECT_EQ(after.c_lflag, cooked.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, cooked.c_cc, sizeof after.c_cc), 0);
  }
}

// The parts command reopens a lost device as the record command does: a part before the unplug,
// polls on the new line once it is back, and a part from them.
TEST(CliUnplugTest, PartsReopenTheHubWhenItComesBack) {
  const fs::path dir =
      fs::temp_directory_path() / ("tarvix-unplug-parts-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  tarvix::sim::HubOptions options;
  options.link = (dir / "hub").string();
  tarvix::sim::HubSimulator hub(options);
  std::string error;
  ASSERT_TRUE(hub.Start(&error)) << error;
  const fs::path out = dir / "parts.csv";
  int keys[2];
  ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
  CliProcess run({"parts", "--port", options.link, "--settle-ms", "0", "--trigger", "key", "--out",
                  out.string()},
                 false, [&] { dup2(keys[0], STDIN_FILENO); });
  close(keys[0]);
  const auto parts = [&] { return tarvix::gauge::ReadPartsFile(out.string()).parts.size(); };
  ASSERT_TRUE(hub.WaitForRequests(hub.Stats().requests + 3, 10s));
  ASSERT_EQ(write(keys[1], "\n", 1), 1);
  ASSERT_TRUE(WaitUntil([&] { return parts() == 1; }));
  hub.Stop();                               // the adapter is pulled
  ASSERT_TRUE(hub.Start(&error)) << error;  // and plugged back in on the same path
  // Only a reopened port reaches the new line.
  ASSERT_TRUE(hub.WaitForRequests(hub.Stats().requests + 3, 20s));
  ASSERT_EQ(write(keys[1], "\n", 1), 1);
  ASSERT_TRUE(WaitUntil([&] { return parts() == 2; }));
  close(keys[1]);
  const Result r = run.Finish();
  hub.Stop();
  EXPECT_EQ(r.status, 0) << r.err;
  for (const std::string& says :
       {"port " + options.link + " lost; reopening", "port " + options.link + " reopened"}) {
    EXPECT_NE(r.err.find(says), std::string::npos) << says << " in " << r.err;
  }
  EXPECT_NE(r.out.find("parts=2 ok=2 ng=0 refused=0"), std::string::npos) << r.out << r.err;
  fs::remove_all(dir);
}

// Rows before the unplug hold readings, rows while the adapter is out failure marks only, and
// readings come back once it is in again.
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
  CliProcess run({"record", "--port", options.link, "--settle-ms", "0", "--interval", "50", "--out",
                  out.string()});
  // Whether the newest row is a failure mark; nullopt before the first row.
  const auto newestIsMark = [&]() -> std::optional<bool> {
    const auto rows = RowsSoFar(out);
    if (rows.empty()) return std::nullopt;
    return ValueFields(rows.back()).front() == kMark;
  };
  ASSERT_TRUE(WaitUntil([&] { return RowsSoFar(out).size() >= 5; }));
  hub.Stop();  // the adapter is pulled
  ASSERT_TRUE(WaitUntil([&] { return newestIsMark() == true; }));
  ASSERT_TRUE(hub.Start(&error)) << error;  // and plugged back in on the same path
  ASSERT_TRUE(WaitUntil([&] { return newestIsMark() == false; }));
  run.Signal(SIGINT);
  const Result r = run.Finish();
  hub.Stop();
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> said = {"link lost", "port " + options.link + " lost; reopening",
                                         "port " + options.link + " reopened", "link back after"};
  for (const std::string& says : said) {
    EXPECT_NE(r.err.find(says), std::string::npos) << says << " in " << r.err;
  }
  // Readings, then marks, then readings: each row whole, and all marks or none.
  const auto rows = tarvix::testing::ReadRecordRows(out);
  std::string shape;
  for (const auto& row : rows) {
    const auto pairs = ValueFields(row);
    ASSERT_EQ(pairs.size(), 60u) << row;
    const bool mark = pairs.front() == kMark;
    for (const auto& pair : pairs) EXPECT_EQ(pair == kMark, mark) << row;
    if (shape.empty() || shape.back() != (mark ? 'm' : 'r')) shape += mark ? 'm' : 'r';
  }
  EXPECT_EQ(shape, "rmr");
  fs::remove_all(dir);
}

// ---- a hub behind a serial device server (RTU over TCP) ----

class CliNetworkTest : public CliTest {
 protected:
  // The simulated hub behind a device server that hands replies on six bytes at a time.
  void StartServer(uint16_t port = 0) {
    server_ = std::make_unique<tarvix::testing::TcpRelay>(
        tarvix::testing::TcpRelay::Options{hub_.SlavePath(), 6, std::chrono::microseconds(500)});
    std::string error;
    ASSERT_TRUE(server_->Start(&error, port)) << error;
  }
  void TearDown() override {
    server_.reset();
    CliTest::TearDown();
  }

  std::unique_ptr<tarvix::testing::TcpRelay> server_;
};

TEST_F(CliNetworkTest, PollThroughADeviceServerPrintsWhatThePtyPrints) {
  const Result direct = RunCli(Hub({"poll"}));
  ASSERT_EQ(direct.status, 0) << direct.err;
  StartServer();
  const Result networked = RunCli(Hub({"poll", "--port", server_->Name()}));
  EXPECT_EQ(networked.status, 0) << networked.err;
  EXPECT_TRUE(networked.err.empty()) << networked.err;
  EXPECT_EQ(networked.out, direct.out);
  EXPECT_EQ(hub_.ReceivedFrames().size(), 2u);
}

TEST_F(CliNetworkTest, NothingListeningExitsOneAndSaysConnectionRefused) {
  StartServer();
  const std::string name = server_->Name();
  server_.reset();
  const std::vector<std::vector<std::string>> commands = {
      {"poll", "--port", name}, {"record", "--port", name, "--out", (dir_ / "run.csv").string()}};
  for (const auto& command : commands) {
    const Result r = RunCli(Hub(command));
    EXPECT_EQ(r.status, 1) << command[0] << ": " << r.err;
    EXPECT_EQ(r.err, "tarvix-cli: cannot open " + name + ": connection refused\n") << command[0];
  }
  EXPECT_FALSE(fs::exists(dir_ / "run.csv"));
}

// A device server that closes the connection at once: the one-off commands say the port was
// lost, not that the hub did not answer; a settings command sends nothing.
TEST_F(CliNetworkTest, AConnectionClosedAtOnceIsALostPortNotATimeOut) {
  tarvix::testing::LoopbackListener server(4);
  ASSERT_TRUE(server.Listening());
  const int listener = server.Fd();
  const std::string name = server.Name();
  const std::vector<std::string> settings[] = {
      {"set-address", "12"}, {"set-baud", "9600"}, {"set-parity", "odd"}};
  std::thread closer([listener, connections = 2 + std::size(settings)] {
    for (std::size_t i = 0; i < connections; ++i) {
      const int connection = accept(listener, nullptr, nullptr);
      if (connection >= 0) close(connection);
    }
  });
  const Result poll = RunCli(Hub({"poll", "--port", name}));
  const Result zero = RunCli(Hub({"zero", "--channel", "3", "--port", name}));
  std::vector<Result> changes;
  for (std::vector<std::string> command : settings) {
    command.insert(command.end(), {"--port", name});
    changes.push_back(RunCli(Hub(command)));
  }
  closer.join();
  EXPECT_EQ(poll.status, 1);
  EXPECT_EQ(poll.err, "tarvix-cli: poll failed: port " + name + " lost\n");
  EXPECT_EQ(zero.status, 1);
  EXPECT_EQ(zero.err, "tarvix-cli: zero channel 3: port " + name + " lost\n");
  for (std::size_t i = 0; i < changes.size(); ++i) {
    EXPECT_EQ(changes[i].status, 1) << settings[i][0];
    EXPECT_EQ(changes[i].err, "tarvix-cli: " + settings[i][0] +
                                  ": the hub does not answer at 38400 baud, parity none, address "
                                  "128 (port " +
                                  name + " lost); nothing sent\n");
  }
}

TEST_F(CliNetworkTest, AListenerWithNothingBehindItTimesOutAndKeepsTheDeadline) {
  tarvix::testing::TcpRelay empty({});
  std::string error;
  ASSERT_TRUE(empty.Start(&error)) << error;
  const Result poll = RunCli(Hub({"poll", "--port", empty.Name()}));
  EXPECT_EQ(poll.status, 1);
  EXPECT_NE(poll.err.find("poll failed: time-out"), std::string::npos) << poll.err;
  const auto begin = std::chrono::steady_clock::now();
  const Result record = RunCli(Hub(
      {"record", "--port", empty.Name(), "--seconds", "2", "--out", (dir_ / "run.csv").string()}));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
  EXPECT_EQ(record.status, 1) << record.err;
  EXPECT_NE(record.err.find("not one poll was good"), std::string::npos) << record.err;
}

// The server killed mid-record and started again: the rows go on with failure marks, the
// tool says the link is lost, tries again with a growing pause (refused meanwhile), and says
// when it is back.
TEST_F(CliNetworkTest, RecordSurvivesTheServerGoingAwayAndComingBack) {
  StartServer();
  const uint16_t port = server_->Port();
  const std::string name = server_->Name();
  const fs::path out = dir_ / "run.csv";
  CliProcess run(Hub({"record", "--port", name, "--interval", "20", "--out", out.string()}));
  const auto marks = [&] {
    std::size_t count = 0;
    for (const auto& row : RowsSoFar(out)) count += ValueFields(row).front() == kMark;
    return count;
  };
  ASSERT_TRUE(WaitUntil([&] { return RowsSoFar(out).size() >= 5; }));
  server_.reset();
  // Down for more than two seconds of rows: long enough for a refused reopening or two.
  ASSERT_TRUE(WaitUntil([&] { return marks() >= 110; }, 30s));
  StartServer(port);
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto rows = RowsSoFar(out);
        return !rows.empty() && ValueFields(rows.back()).front() != kMark;
      },
      30s));
  run.Signal(SIGINT);
  const Result r = run.Finish();
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> said = {"link lost", "port " + name + " lost; reopening",
                                         "cannot open " + name + ": connection refused",
                                         "port " + name + " reopened", "link back after"};
  std::size_t at = 0;
  for (const std::string& says : said) {
    const std::size_t found = r.err.find(says, at);
    EXPECT_NE(found, std::string::npos) << says << " in " << r.err;
    if (found != std::string::npos) at = found;
  }
  // Readings, then marks, then readings: each row whole, and all marks or none.
  std::string shape;
  for (const auto& row : tarvix::testing::ReadRecordRows(out)) {
    const auto pairs = ValueFields(row);
    ASSERT_EQ(pairs.size(), 60u) << row;
    const bool mark = pairs.front() == kMark;
    for (const auto& pair : pairs) EXPECT_EQ(pair == kMark, mark) << row;
    if (shape.empty() || shape.back() != (mark ? 'm' : 'r')) shape += mark ? 'm' : 'r';
  }
  EXPECT_EQ(shape, "rmr");
}

// Ctrl-C while a reopening waits for a device server that does not answer ends the record at
// once, not when the connect gives up.
TEST_F(CliNetworkTest, CtrlCDuringAReopeningEndsTheRecordAtOnce) {
  StartServer();
  const uint16_t port = server_->Port();
  const std::string name = server_->Name();
  const fs::path out = dir_ / "run.csv";
  CliProcess run(Hub({"record", "--port", name, "--interval", "20", "--out", out.string()}));
  ASSERT_TRUE(WaitUntil([&] { return RowsSoFar(out).size() >= 2; }));
  server_.reset();
  // Refused once; the next attempt is a pause away, time enough to put the silent one there.
  ASSERT_TRUE(run.WaitForError("cannot open " + name + ": connection refused", 1));
  tarvix::testing::HeldListener silent(port);
  ASSERT_TRUE(silent.Listening());
  ASSERT_TRUE(silent.FillWithOne()) << std::strerror(errno);
  const std::string reopening = "port " + name + " lost; reopening";
  ASSERT_TRUE(run.WaitForError(reopening, 2));
  const auto stopped = std::chrono::steady_clock::now();
  run.Signal(SIGINT);
  const Result r = run.Finish();
  const auto took = std::chrono::steady_clock::now() - stopped;
  EXPECT_EQ(r.status, 0) << r.err;
  // The connect would wait 3 s; generous for a busy machine, and still short of that.
  EXPECT_LT(took, 2s) << r.err;
  EXPECT_NE(r.out.find(" rows="), std::string::npos) << r.out;
}

// Ctrl-C while the first connect waits for a device server that does not answer stops the
// command at once, as stopped: not when the connect gives up, and not as a port that failed.
TEST_F(CliNetworkTest, CtrlCDuringTheFirstConnectStopsAtOnce) {
  tarvix::testing::HeldListener silent;
  ASSERT_TRUE(silent.Listening());
  ASSERT_TRUE(silent.FillWithOne()) << std::strerror(errno);
  const fs::path out = dir_ / "run.csv";
  CliProcess run(Hub({"record", "--port", silent.Name(), "--out", out.string()}));
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(out); }));  // the stop requests are set up
  const auto stopped = std::chrono::steady_clock::now();
  run.Signal(SIGINT);
  const Result r = run.Finish(20s);
  const auto took = std::chrono::steady_clock::now() - stopped;
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_EQ(r.err, "tarvix-cli: stopped\n");
  // The connect would wait 3 s; generous for a busy machine, and still short of that.
  EXPECT_LT(took, 2s) << r.err;
  EXPECT_FALSE(fs::exists(out));
}

// Over a network port the device server sets the line: a baud or parity change is sent, and
// the tool says the server must now be set to match instead of checking at a speed that the
// server does not use. An address change is checked as on a serial port.
TEST_F(CliNetworkTest, LineChangesAreSentAndTheDeviceServerIsNamed) {
  StartServer();
  const Result baud = RunCli(Hub({"set-baud", "9600", "--port", server_->Name()}));
  EXPECT_EQ(baud.status, 4) << baud.err;
  EXPECT_NE(baud.err.find("set-baud: baud rate 9600 sent; the device server's line must now be "
                          "set to match (9600 baud, parity none, address 128)"),
            std::string::npos)
      << baud.err;
  EXPECT_EQ(hub_.ReceivedFrames().back(), tarvix::BuildSetBaudFrame(128, 0));
  ASSERT_TRUE(WaitUntil([&] { return hub_.Baud() == 9600u; }));
}

TEST_F(CliNetworkTest, AnAddressChangeIsCheckedThroughTheServer) {
  StartServer();
  const Result r = RunCli(Hub({"set-address", "12", "--port", server_->Name()}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "set-address: the hub answers at 38400 baud, parity none, address 12\n");
  EXPECT_EQ(hub_.Address(), 12);
}

// Two stations recorded side by side, one tool per hub, one behind a device server and one on
// its serial port: cutting the network station's connection leaves the other's rows whole.
TEST_F(CliNetworkTest, TwoRecordsSideBySideDoNotDisturbEachOther) {
  tarvix::sim::HubSimulator other({});
  std::string error;
  ASSERT_TRUE(other.Start(&error)) << error;
  for (int c = 1; c <= 60; ++c) other.SetChannelCounts(c, c * 100 - 3000);
  tarvix::testing::TcpRelay server({other.SlavePath()});
  ASSERT_TRUE(server.Start(&error)) << error;
  const fs::path serialOut = dir_ / "serial.csv";
  const fs::path networkOut = dir_ / "network.csv";
  CliProcess serial(Hub({"record", "--interval", "20", "--out", serialOut.string()}));
  CliProcess network(
      Hub({"record", "--port", server.Name(), "--interval", "20", "--out", networkOut.string()}));
  const auto marked = [](const fs::path& out) {
    std::size_t count = 0;
    for (const auto& row : RowsSoFar(out)) count += ValueFields(row).front() == kMark;
    return count;
  };
  ASSERT_TRUE(WaitUntil(
      [&] { return RowsSoFar(serialOut).size() >= 5 && RowsSoFar(networkOut).size() >= 5; }));
  server.Stop();
  ASSERT_TRUE(WaitUntil([&] { return marked(networkOut) >= 20; }));
  const std::size_t serialRows = RowsSoFar(serialOut).size();
  ASSERT_TRUE(WaitUntil([&] { return RowsSoFar(serialOut).size() >= serialRows + 20; }));
  serial.Signal(SIGINT);
  network.Signal(SIGINT);
  const Result s = serial.Finish();
  const Result n = network.Finish();
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.err.find("lost"), std::string::npos) << s.err;
  EXPECT_EQ(marked(serialOut), 0u);
  EXPECT_NE(n.err.find("link lost"), std::string::npos) << n.err;
  other.Stop();
}

// Parts as the stable trigger takes them from the simulator's scripted channel 1: a drift up
// and back that never holds still, then three parts of different heights, each going in,
// holding and coming out. The command stops at its third part: a part taken for the drift, or
// twice for one part, would show as a wrong height.
TEST_F(CliTest, PartsStableTakesOnePartPerPartAndNoneForADrift) {
  hub_.SetChannelCounts(1, 0);  // the rest the trigger takes before the script begins
  const fs::path out = dir_ / "parts.csv";
  std::vector<tarvix::sim::ScriptStep> steps{{0, 600ms}, {3000, 2500ms}, {0, 2500ms}};
  const int32_t heights[] = {1500, 800, 2200};
  for (const int32_t height : heights) {
    steps.insert(steps.end(), {{0, 900ms}, {height, 50ms}, {height, 900ms}, {0, 50ms}});
  }
  steps.push_back({0, 3600000ms});
  CliProcess parts(Hub(
      {"parts", "--trigger", "stable", "--channel", "1", "--count", "3", "--out", out.string()}));
  // The trigger takes its rest from the pinned channel before the script starts.
  ASSERT_TRUE(hub_.WaitForRequests(hub_.Stats().requests + 4, 10s));
  hub_.PlayScript({1, steps, 1});
  const Result r = parts.Finish(60s);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("parts=3 ok=3 ng=0 refused=0"), std::string::npos) << r.out << r.err;
  const auto read = tarvix::gauge::ReadPartsFile(out.string());
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.parts.size(), 3u) << r.out;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(read.parts[i].number, i + 1);
    ASSERT_TRUE(read.parts[i].channels[0].value);
    EXPECT_NEAR(*read.parts[i].channels[0].value, heights[i] * 0.001, 0.0015) << i;
    EXPECT_EQ(*read.parts[i].channels[1].value, -2.8);  // the other channels as polled
  }
}

// A hub that does not answer gives no part, whatever the script does, and says so.
TEST_F(CliTest, PartsWaitWhileTheHubDoesNotAnswer) {
  hub_.SetSilent(true);
  hub_.PlayScript({1, {{0, 400ms}, {1500, 50ms}, {1500, 600ms}, {0, 50ms}}, 0});
  CliProcess parts(Hub({"parts", "--out", (dir_ / "parts.csv").string()}));
  ASSERT_TRUE(WaitUntil([&] { return hub_.ReceivedFrames().size() >= 8; }));
  parts.Signal(SIGINT);
  const Result r = parts.Finish();
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("parts=0"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("not one poll was good"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "parts.csv"));
}

// Enter takes a part from the latest poll; the end of the input ends the command. A second
// run goes on counting in the same file.
TEST_F(CliTest, PartsOnEnterWithVerdictsAndNumbersThatGoOn) {
  const fs::path limits = dir_ / "limits.csv";
  std::ofstream(limits) << "1,0,-5\n2,-5,-10\n";
  const fs::path out = dir_ / "parts.csv";
  for (const int run : {1, 2}) {
    int keys[2];
    ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
    CliProcess parts(
        Hub({"parts", "--trigger", "key", "--limits", limits.string(), "--out", out.string()}),
        false, [&] { dup2(keys[0], STDIN_FILENO); });
    close(keys[0]);
    ASSERT_TRUE(hub_.WaitForRequests(hub_.Stats().requests + 3, 10s));
    ASSERT_EQ(write(keys[1], "\n\n", 2), 2);
    close(keys[1]);
    const Result r = parts.Finish();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("part " + std::to_string(2 * run - 1) + " ng "), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("part " + std::to_string(2 * run) + " ng "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ch1=-2.900000 ng=2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("parts=2 ok=0 ng=2 refused=0"), std::string::npos) << r.out;
  }
  const auto read = tarvix::gauge::ReadPartsFile(out.string());
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.parts.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& part = read.parts[i];
    EXPECT_EQ(part.number, i + 1);
    EXPECT_FALSE(part.ok);
    EXPECT_EQ(part.channels[0].verdict, tarvix::gauge::Verdict::kOk);
    EXPECT_EQ(part.channels[1].verdict, tarvix::gauge::Verdict::kNg);
    EXPECT_EQ(part.channels[2].verdict, tarvix::gauge::Verdict::kNone);
    EXPECT_EQ(part.channels[59].value, 3.0f);
  }
}

// The file-size limit stands in for a full disk: the parts written stay whole, the command
// says why it stopped and exits 3.
// Without any standard input (<&-) the input has ended before it began: the key trigger ends
// the command at once rather than wait for an Enter that cannot come.
TEST_F(CliTest, PartsOnEnterEndWhenThereIsNoStandardInput) {
  hub_.SetSilent(true);  // no poll is good, which makes the status a fixed one
  const Result r =
      CliProcess(Hub({"parts", "--trigger", "key", "--out", "{dir}/parts.csv"}), false, [] {
        close(STDIN_FILENO);
      }).Finish();
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "parts=0 ok=0 ng=0 refused=0\n");
  EXPECT_NE(r.err.find("tarvix-cli: not one poll was good\n"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "parts.csv"));
}

TEST_F(CliTest, PartsAtTheFileSizeLimitKeepTheirWholeRows) {
  const fs::path out = dir_ / "parts.csv";
  const std::size_t header = tarvix::gauge::PartsHeader().size() + 2;
  const rlim_t limit = header + 2 * 800;  // a part of 60 readings is about 700 bytes
  int keys[2];
  ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
  CliProcess parts(Hub({"parts", "--trigger", "key", "--out", out.string()}), false, [&] {
    dup2(keys[0], STDIN_FILENO);
    rlimit size{};
    getrlimit(RLIMIT_FSIZE, &size);
    size.rlim_cur = limit;
    if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(125);
  });
  close(keys[0]);
  ASSERT_TRUE(hub_.WaitForRequests(hub_.Stats().requests + 3, 10s));
  for (int i = 0; i < 4; ++i) ASSERT_EQ(write(keys[1], "\n", 1), 1);
  const Result r = parts.Finish();
  close(keys[1]);
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("cannot write part "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("File too large (the file-size limit)"), std::string::npos) << r.err;
  const auto read = tarvix::gauge::ReadPartsFile(out.string());
  EXPECT_EQ(read.error, "");
  EXPECT_GE(read.parts.size(), 1u);
  EXPECT_LE(fs::file_size(out), limit);
  EXPECT_NE(r.out.find("parts=" + std::to_string(read.parts.size()) + " "), std::string::npos)
      << r.out;
}

// A parts file that is no parts file is not added to.
TEST_F(CliTest, PartsRefuseToAddToAnotherFile) {
  const fs::path out = dir_ / "notes.csv";
  std::ofstream(out) << "my,own,notes\n";
  const Result r = RunCli(Hub({"parts", "--count", "1", "--out", out.string()}));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("not the header of a parts file"), std::string::npos) << r.err;
  // Nor is a file that cannot be made found only at the first part.
  hub_.SetSilent(true);
  const Result missing =
      RunCli(Hub({"parts", "--count", "1", "--out", (dir_ / "no" / "parts.csv").string()}));
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("cannot create or open"), std::string::npos) << missing.err;
  EXPECT_TRUE(hub_.ReceivedFrames().empty());
}

// A parts file with the hand-worked example of subgroups of five on channel 2 (the X-bar/R
// figures are worked out in the gauge tests), and channel 3 missing from two parts.
TEST_F(CliTest, SpcPrintsTheFiguresOfAPartsFile) {
  const double values[] = {1, 3, 2, 4, 5, 2, 2, 4, 6, 1, 5, 3, 4, 2, 6, 3, 1, 2, 2, 2};
  std::string text = tarvix::gauge::PartsHeader() + "\r\n";
  for (std::size_t i = 0; i < std::size(values); ++i) {
    tarvix::gauge::Part part;
    part.number = i + 1;
    part.time = "2026-12-25T10:00:00.000+00:00";
    part.ok = true;
    part.channels[1].value = static_cast<float>(values[i]);
    part.channels[2].value = 7.0f;
    if (i == 4 || i == 9) part.channels[2].value.reset();
    text += tarvix::gauge::FormatPartRow(part);
  }
  const fs::path file = dir_ / "parts.csv";
  std::ofstream(file, std::ios::binary) << text;
  const fs::path limits = dir_ / "limits.csv";
  std::ofstream(limits) << "2,9,-1\n3,8,6\n";

  Result r =
      RunCli({"spc", "--parts", file.string(), "--channel", "2", "--limits", limits.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "parts 20\nsubgroups 4\nxbarbar 3.000000\nrbar 3.750000\nucl_x 5.163750\n"
            "lcl_x 0.836250\nucl_r 7.927500\nlcl_r 0.000000\nsigma_within 1.612210\n"
            "s 1.589439\ncp 1.033778\ncpk 0.827022\npp 1.048588\nppk 0.838870\n");
  EXPECT_NE(r.err.find("preliminary"), std::string::npos) << r.err;

  // Without limits: the charts' figures and no capability.
  r = RunCli({"spc", "--parts", file.string(), "--channel", "2", "--subgroup", "10"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("subgroups 2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("cp -\ncpk -\npp -\nppk -\n"), std::string::npos) << r.out;

  // A constant channel with parts left out: no division by zero, the indices absent.
  r = RunCli({"spc", "--parts", file.string(), "--channel", "3", "--subgroup", "2", "--limits",
              limits.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("parts 18\nsubgroups 9\nxbarbar 7.000000\nrbar 0.000000\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("cp -\ncpk -\npp -\nppk -\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("2 of 20 parts have no value for channel 3"), std::string::npos) << r.err;

  // A channel no part carries: no figure at all.
  r = RunCli({"spc", "--parts", file.string(), "--channel", "4"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "parts 0\nsubgroups 0\nxbarbar -\nrbar -\nucl_x -\nlcl_x -\nucl_r -\nlcl_r -\n"
            "sigma_within -\ns -\ncp -\ncpk -\npp -\nppk -\n");

  EXPECT_EQ(RunCli({"spc", "--parts", file.string(), "--channel", "2", "--subgroup", "11"}).status,
            2);
  EXPECT_EQ(RunCli({"spc", "--parts", limits.string(), "--channel", "2"}).status, 2);
  EXPECT_EQ(RunCli({"spc", "--parts", (dir_ / "none.csv").string(), "--channel", "2"}).status, 2);
}

// Readings about 12 mm and limits 12.005 and 11.996, whose floats lie a few tenths of a micron
// off the decimals: the figures are those of the decimals in the files, as a spreadsheet gives
// them, to the last digit printed.
//   (12.003 11.998) (12.001 12.000) (11.999 12.004): ranges 0.005 0.001 0.005
// X-double-bar = 12.0008333, R-bar = 0.011 / 3; UCL r = 3.267 * R-bar = 0.011979.
// sigma within = R-bar / 1.128; Cp = 0.009 * 3 * 1.128 / (6 * 0.011) = 0.4614545;
// Cpk = (12.005 - 12.0008333) * 3 * 1.128 / (3 * 0.011) = 0.0141 / 0.033 = 0.4272727.
// Squares about the mean: 161e-6 / 6, s = sqrt(161e-6 / 30) = 0.0023166067;
// Pp = 0.009 / (6 * s) = 0.6474994, Ppk = 0.0041667 / (3 * s) = 0.5995363.
TEST_F(CliTest, SpcFiguresAreThoseOfTheDecimalsInTheFiles) {
  std::string text = tarvix::gauge::PartsHeader() + "\r\n";
  const char* values[] = {"12.003000", "11.998000", "12.001000",
                          "12.000000", "11.999000", "12.004000"};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    text += std::to_string(i + 1) + ",2026-12-25T10:00:00.000+00:00,ok," + values[i] + ",";
    for (int c = 2; c <= 60; ++c) text += ",,";
    text += "\r\n";
  }
  const fs::path file = dir_ / "parts.csv";
  std::ofstream(file, std::ios::binary) << text;
  const fs::path limits = dir_ / "limits.csv";
  std::ofstream(limits) << "1,12.005,11.996\n";
  const Result r = RunCli({"spc", "--parts", file.string(), "--channel", "1", "--subgroup", "2",
                           "--limits", limits.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "parts 6\nsubgroups 3\nxbarbar 12.000833\nrbar 0.003667\nucl_x 12.007727\n"
            "lcl_x 11.993940\nucl_r 0.011979\nlcl_r 0.000000\nsigma_within 0.003251\n"
            "s 0.002317\ncp 0.461455\ncpk 0.427273\npp 0.647499\nppk 0.599536\n");
}

}  // namespace
