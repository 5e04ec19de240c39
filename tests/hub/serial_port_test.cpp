// The POSIX serial port's own cases: termios and the pty's quirks. What every port shows is in
// serial_port_contract.cpp, run here on a pty the test plays as the hub (PtyPeer).
#include "hub/serial_port_internal.h"

#include "hub/termios_speed.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scratch_dir.h"
#include "serial_port_contract.h"

namespace tarvix {
namespace {

using namespace std::chrono_literals;

// A pseudo-terminal pair: the port under test opens the slave, the test plays the device.
class PtyPair {
 public:
  PtyPair() {
    char name[256];
    if (openpty(&master_, &slave_, name, nullptr, nullptr) == 0) path_ = name;
  }
  ~PtyPair() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  const std::string& path() const { return path_; }
  int master() const { return master_; }
  int slave() const { return slave_; }
  // The device vanishes, as an unplugged adapter does.
  void HangUp() {
    close(slave_);
    close(master_);
    slave_ = master_ = -1;
  }
  void Send(const std::vector<uint8_t>& data) {
    ASSERT_EQ(write(master_, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    tcdrain(master_);
  }
  // What the port wrote, read within a generous time; shorter if it never came.
  std::vector<uint8_t> Receive(std::size_t size) {
    std::vector<uint8_t> got(size);
    std::size_t have = 0;
    pollfd readable{master_, POLLIN, 0};
    while (have < size && poll(&readable, 1, 2000) == 1) {
      const ssize_t n = read(master_, got.data() + have, size - have);
      if (n <= 0) break;
      have += static_cast<std::size_t>(n);
    }
    got.resize(have);
    return got;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

// Captures what goes to one standard stream.
class StreamCapture {
 public:
  explicit StreamCapture(std::FILE* stream) : stream_(stream) {
    std::fflush(stream_);
    saved_ = dup(fileno(stream_));
    file_ = std::tmpfile();
    dup2(fileno(file_), fileno(stream_));
  }
  std::string Take() {
    std::fflush(stream_);
    dup2(saved_, fileno(stream_));
    close(saved_);
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    std::fclose(file_);
    return text;
  }

 private:
  std::FILE* stream_;
  int saved_;
  std::FILE* file_;
};

// The hub, played by the test on the pty's master: it answers a read-all with a reply it
// makes up, and can hang up.
class PtyPeer final : public HubPeer {
 public:
  bool Ready() const { return !pty_.path().empty(); }
  std::string Port() const override { return pty_.path(); }
  std::optional<std::vector<uint8_t>> Answer(const Frame& request) override {
    // The frame arrives whole, as it was built.
    EXPECT_EQ(pty_.Receive(request.size()), std::vector<uint8_t>(request.begin(), request.end()));
    std::vector<uint8_t> reply{request[0], kReadHoldingRegisters, 240};
    for (int i = 0; i < 240; ++i) reply.push_back(static_cast<uint8_t>(i * 7 + next_));
    ++next_;  // each answer its own, so that one is never taken for another
    const uint16_t crc = Crc16Modbus(reply);
    reply.push_back(static_cast<uint8_t>(crc & 0xFF));
    reply.push_back(static_cast<uint8_t>(crc >> 8));
    pty_.Send(reply);
    return reply;
  }
  bool Vanish() override {
    pty_.HangUp();
    return true;
  }
  std::string LostReadDiagnostic() const override {
    return "last Error: " + std::to_string(EIO) + "\n";
  }
  bool HoldsExclusively() const override { return true; }
  uint32_t LineBaud(std::optional<uint32_t> set) override {
    termios line{};
    EXPECT_EQ(tcgetattr(pty_.slave(), &line), 0);
    const uint32_t found = BaudOfTermiosSpeed(cfgetospeed(&line));
    if (set) {
      EXPECT_EQ(cfsetispeed(&line, TermiosSpeed(*set)), 0);
      EXPECT_EQ(cfsetospeed(&line, TermiosSpeed(*set)), 0);
      EXPECT_EQ(tcsetattr(pty_.slave(), TCSANOW, &line), 0);
    }
    return found;
  }
  uint32_t DeviceBaud(const SerialPort& port) const override {
    termios line{};
    EXPECT_EQ(tcgetattr(port.Device().handle, &line), 0);
    return BaudOfTermiosSpeed(cfgetospeed(&line));
  }

 private:
  PtyPair pty_;
  uint8_t next_ = 0;
};

inline constexpr const char* kReadOnlyAttribute = "/sys/devices/system/cpu/online";

class PosixOpenTargets final : public OpenTargets {
 public:
  ~PosixOpenTargets() override {
    holder_.reset();
    std::error_code ignored;
    if (!scratch_.empty()) std::filesystem::remove_all(scratch_, ignored);
  }
  std::optional<std::string> Make(OpenTarget target) override {
    scratch_ = tarvix::testing::MakeScratchDir("tarvix-open");
    const std::string file = (scratch_ / "file").string();
    switch (target) {
      case OpenTarget::kMissing:
        return "ttyTarvixNoSuchDevice";
      case OpenTarget::kRegularFile:
        std::ofstream(file) << "not a serial port\n";
        return file;
      case OpenTarget::kNoWriteAccess:
        // Root opens files whatever their mode, but not a read-only attribute for writing.
        if (geteuid() == 0) {
          if (!std::filesystem::exists(kReadOnlyAttribute)) return std::nullopt;
          return kReadOnlyAttribute;
        }
        std::ofstream(file) << "not a serial port\n";
        std::filesystem::permissions(file, std::filesystem::perms::none);
        return file;
      case OpenTarget::kFolder:
        return scratch_.string();
      case OpenTarget::kDevNull:
        return "/dev/null";
      case OpenTarget::kHeld:
        EXPECT_FALSE(pty_.path().empty());
        holder_ = std::make_unique<SerialPort>(pty_.path(), 38400, kNoParity, kTwoStopBits, 0ms);
        EXPECT_TRUE(holder_->IsConnected());
        return pty_.path();
    }
    return std::nullopt;
  }

 private:
  std::filesystem::path scratch_;
  PtyPair pty_;
  std::unique_ptr<SerialPort> holder_;
};

class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(pty_.path().empty()); }
  PtyPair pty_;
};

struct LineCase {
  int baudPosition;
  int parityPosition;
  speed_t speed;
  bool parOdd;
  bool twoStopBits;
};

void PrintTo(const LineCase& c, std::ostream* os) {
  *os << "baud list " << c.baudPosition << ", parity list " << c.parityPosition;
}

class LineSettingsTest : public SerialPortTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineSettingsTest, AreAppliedToTheDevice) {
  const auto& c = GetParam();
  const LineSettings line = ParityForSelection(c.parityPosition);
  SerialPort port(pty_.path(), BaudForSelection(c.baudPosition), line.parity, line.stopBits, 0ms);
  ASSERT_TRUE(port.IsConnected());
  termios t{};
  ASSERT_EQ(tcgetattr(port.Device().handle, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), c.speed);
  EXPECT_EQ((t.c_cflag & CSIZE), static_cast<tcflag_t>(CS8));
  // A pty drops PARENB but keeps PARODD and CSTOPB, which tell the three settings apart.
  EXPECT_EQ((t.c_cflag & PARODD) != 0, c.parOdd);
  EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits);
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
}

INSTANTIATE_TEST_SUITE_P(Positions, LineSettingsTest,
                         ::testing::Values(LineCase{0, 1, B9600, true, false},
                                           LineCase{1, 0, B19200, false, true},
                                           LineCase{2, 2, B38400, false, false},
                                           LineCase{-1, -1, B38400, false, true},
                                           LineCase{7, 9, B38400, false, true}));

// A pty keeps the last settings and drops PARENB, so asking again for the same parity changes
// nothing it can show, and the C library reports the request refused.
TEST_F(SerialPortTest, ReopensAtTheSameParity) {
  for (const int position : {1, 2, 1}) {
    const LineSettings line = ParityForSelection(position);
    SerialPort port(pty_.path(), 38400, line.parity, line.stopBits, 0ms);
    EXPECT_TRUE(port.IsConnected()) << position;
    SerialPort again(pty_.path(), 38400, line.parity, line.stopBits, 0ms);
    EXPECT_FALSE(again.IsConnected());  // still held by the first
    port.Close();
    SerialPort reopened(pty_.path(), 38400, line.parity, line.stopBits, 0ms);
    EXPECT_TRUE(reopened.IsConnected()) << position;
  }
}

// The terminal a port was opened on is left as the open found it, however the port ends: an
// operator's own terminal given as the port must not stay raw.
TEST_F(SerialPortTest, ClosingPutsBackTheTerminalsSettings) {
  termios cooked{};
  ASSERT_EQ(tcgetattr(pty_.slave(), &cooked), 0);
  cooked.c_iflag |= ICRNL | IXON;
  cooked.c_oflag |= OPOST | ONLCR;
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  cooked.c_cc[VMIN] = 1;
  ASSERT_EQ(cfsetispeed(&cooked, B9600), 0);
  ASSERT_EQ(cfsetospeed(&cooked, B9600), 0);
  ASSERT_EQ(tcsetattr(pty_.slave(), TCSANOW, &cooked), 0);
  ASSERT_EQ(tcgetattr(pty_.slave(), &cooked), 0);  // as the driver keeps them
  const std::pair<const char*, std::function<void(std::unique_ptr<SerialPort>&)>> ends[] = {
      {"Close", [](std::unique_ptr<SerialPort>& port) { port->Close(); }},
      {"destructor", [](std::unique_ptr<SerialPort>& port) { port.reset(); }},
  };
  for (const auto& [name, end] : ends) {
    SCOPED_TRACE(name);
    auto port = std::make_unique<SerialPort>(pty_.path(), 38400, kOddParity, kOneStopBit, 0ms);
    ASSERT_TRUE(port->IsConnected());
    termios open{};
    ASSERT_EQ(tcgetattr(pty_.slave(), &open), 0);
    EXPECT_EQ(open.c_lflag & (ICANON | ECHO), 0u);  // raw while open
    EXPECT_EQ(cfgetospeed(&open), static_cast<speed_t>(B38400));
    end(port);
    termios after{};
    ASSERT_EQ(tcgetattr(pty_.slave(), &after), 0);
    EXPECT_EQ(after.c_iflag, cooked.c_iflag);
    EXPECT_EQ(after.c_oflag, cooked.c_oflag);
    EXPECT_EQ(after.c_cflag, cooked.c_cflag);
    EXPECT_EQ(after.c_lflag, cooked.c_lflag);
    EXPECT_EQ(cfgetispeed(&after), cfgetispeed(&cooked));
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&cooked));
    EXPECT_EQ(std::memcmp(after.c_cc, cooked.c_cc, sizeof after.c_cc), 0);
  }
}

// Only a pty may drop the parity bit and still count as configured.
TEST_F(SerialPortTest, OnlyThePtySlaveCountsAsAPseudoTerminal) {
  struct TerminalCase {
    const char* name;
    std::function<int()> open;
    bool pseudoTerminal;
  };
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const TerminalCase cases[] = {
      {"pty slave", [&] { return open(pty_.path().c_str(), O_RDWR | O_NOCTTY); }, true},
      {"pty master", [&] { return dup(pty_.master()); }, false},
      {"/dev/null", [] { return open("/dev/null", O_RDWR); }, false},
      {"regular file", [&] { return dup(fileno(file)); }, false},
  };
  for (const auto& c : cases) {
    const int fd = c.open();
    ASSERT_GE(fd, 0) << c.name;
    EXPECT_EQ(IsPseudoTerminal(fd), c.pseudoTerminal) << c.name;
    close(fd);
  }
  std::fclose(file);
}

}  // namespace

std::unique_ptr<HubPeer> MakeHubPeer(std::string* why) {
  auto peer = std::make_unique<PtyPeer>();
  if (peer->Ready()) return peer;
  *why = "no pseudo-terminal could be opened";
  return nullptr;
}

std::unique_ptr<OpenTargets> MakeOpenTargets() {
  return std::make_unique<PosixOpenTargets>();
}

std::chrono::microseconds ProcessCpuTime() {
  timespec used{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  return std::chrono::seconds(used.tv_sec) + std::chrono::duration_cast<std::chrono::microseconds>(
                                                 std::chrono::nanoseconds(used.tv_nsec));
}

struct DiagnosticCapture::Streams {
  StreamCapture out{stdout};
  StreamCapture err{stderr};
};

DiagnosticCapture::DiagnosticCapture() : streams_(std::make_unique<Streams>()) {}
DiagnosticCapture::~DiagnosticCapture() = default;

std::string DiagnosticCapture::Take() {
  EXPECT_EQ(streams_->out.Take(), "") << "on standard output";
  return streams_->err.Take();
}

}  // namespace tarvix
