#include "hub/serial_port_internal.h"

#include "hub/termios_speed.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "scratch_dir.h"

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
  void Send(std::initializer_list<uint8_t> bytes) {
    const std::vector<uint8_t> data(bytes);
    ASSERT_EQ(write(master_, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    tcdrain(master_);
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

// Captures the port's diagnostics: Take() returns what went to standard error, and anything
// on standard output, where the tools print their results, fails the test.
class DiagnosticCapture {
 public:
  std::string Take() {
    EXPECT_EQ(out_.Take(), "") << "on standard output";
    return err_.Take();
  }

 private:
  StreamCapture out_{stdout};
  StreamCapture err_{stderr};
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

TEST_F(SerialPortTest, ReadByteNeverWaits) {
  SerialPort port(pty_.path(), 38400, kNoParity, kTwoStopBits, 0ms);
  ASSERT_TRUE(port.IsConnected());
  uint8_t byte = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port.ReadByte(&byte), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);

  pty_.Send({1, 2, 3, 4, 5});
  ASSERT_TRUE(port.WaitReadable(1s));
  EXPECT_EQ(port.ReadByte(&byte), 1);
  EXPECT_EQ(byte, 1);
  EXPECT_EQ(port.QueuedBytes(), 4u);
  for (uint8_t expected : {2, 3, 4, 5}) {
    ASSERT_EQ(port.ReadByte(&byte), 1);
    EXPECT_EQ(byte, expected);
  }
  EXPECT_EQ(port.ReadByte(&byte), 0);
  pty_.Send({6, 7});
  ASSERT_TRUE(port.WaitReadable(1s));
  port.DiscardInput();
  EXPECT_EQ(port.QueuedBytes(), 0u);
  EXPECT_EQ(port.ReadByte(&byte), 0);
}

TEST_F(SerialPortTest, WaitReadableTimesOutOnSilence) {
  SerialPort port(pty_.path(), 38400, kNoParity, kTwoStopBits, 0ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(port.WaitReadable(50ms));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 45ms);
  EXPECT_LT(waited, 2s);
}

TEST_F(SerialPortTest, FrameArrivesWhole) {
  SerialPort port(pty_.path(), 38400, kNoParity, kTwoStopBits, 0ms);
  const Frame frame = BuildReadAllFrame(128);
  ASSERT_TRUE(port.WriteFrame(frame));
  Frame got{};
  std::size_t have = 0;
  while (have < got.size()) {
    const ssize_t n = read(pty_.master(), got.data() + have, got.size() - have);
    ASSERT_GT(n, 0);
    have += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(got, frame);
}

inline constexpr const char* kReadOnlyAttribute = "/sys/devices/system/cpu/online";

// What stands at the name the port is asked to open.
enum class Target { kMissing, kRegularFile, kFolder, kDevNull, kHeldPty, kNoWriteAccess };

struct OpenCase {
  const char* name;
  Target target;
  OpenError error;
  const char* printed;  // %s: the name given
};

void PrintTo(const OpenCase& c, std::ostream* os) {
  *os << c.name;
}

class OpenFailureTest : public SerialPortTest, public ::testing::WithParamInterface<OpenCase> {
 protected:
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }
  // Makes the target; returns the name to open.
  std::string Make(Target target) {
    scratch_ = tarvix::testing::MakeScratchDir("tarvix-open");
    const std::string file = (scratch_ / "file").string();
    switch (target) {
      case Target::kMissing:
        return "ttyTarvixNoSuchDevice";
      case Target::kRegularFile:
        std::ofstream(file) << "not a serial port\n";
        return file;
      case Target::kNoWriteAccess:
        // Root opens files whatever their mode, but not a read-only attribute for writing.
        if (geteuid() == 0) return kReadOnlyAttribute;
        std::ofstream(file) << "not a serial port\n";
        std::filesystem::permissions(file, std::filesystem::perms::none);
        return file;
      case Target::kFolder:
        return scratch_.string();
      case Target::kDevNull:
        return "/dev/null";
      case Target::kHeldPty:
        holder_ = std::make_unique<SerialPort>(pty_.path(), 38400, kNoParity, kTwoStopBits, 0ms);
        EXPECT_TRUE(holder_->IsConnected());
        return pty_.path();
    }
    return {};
  }

  std::filesystem::path scratch_;
  std::unique_ptr<SerialPort> holder_;
};

TEST_P(OpenFailureTest, NamesTheReasonAndPrintsItsDiagnosticOnce) {
  const OpenCase& c = GetParam();
  const std::string name = Make(c.target);
  if (!std::filesystem::exists(name) && c.target == Target::kNoWriteAccess) {
    GTEST_SKIP() << name << " is not there";
  }
  DiagnosticCapture diagnostics;
  const auto start = std::chrono::steady_clock::now();
  SerialPort port(name, 38400, kNoParity, kTwoStopBits);  // the full settle time, had it opened
  const auto took = std::chrono::steady_clock::now() - start;
  const std::string printed = diagnostics.Take();
  EXPECT_EQ(port.OpenFailure(), c.error);
  EXPECT_FALSE(port.IsConnected());
  EXPECT_EQ(port.Device().handle, SerialDevice::kInvalidHandle);
  EXPECT_LT(took, SerialPort::kSettleTime / 2);  // no settle wait after a failure
  char expected[512];
  std::snprintf(expected, sizeof expected, c.printed, name.c_str());
  EXPECT_EQ(printed, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, OpenFailureTest,
    ::testing::Values(OpenCase{"Missing", Target::kMissing, OpenError::kNotFound,
                               "ERROR: Handle was not attached. Reason: %s not available\n"},
                      OpenCase{"RegularFile", Target::kRegularFile, OpenError::kNotSerial,
                               "failed to get current serial parameters"},
                      OpenCase{"Folder", Target::kFolder, OpenError::kNotSerial,
                               "failed to get current serial parameters"},
                      OpenCase{"DevNull", Target::kDevNull, OpenError::kNotSerial,
                               "failed to get current serial parameters"},
                      OpenCase{"HeldPty", Target::kHeldPty, OpenError::kBusy, "ERROR!!!"},
                      OpenCase{"NoWriteAccess", Target::kNoWriteAccess, OpenError::kPermission,
                               "ERROR!!!"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialPortTest, HeldDeviceOpensOnceItsHolderCloses) {
  SerialPort first(pty_.path(), 38400, kNoParity, kTwoStopBits, 0ms);
  ASSERT_TRUE(first.IsConnected());
  EXPECT_EQ(first.OpenFailure(), OpenError::kNone);
  {
    DiagnosticCapture diagnostics;
    SerialPort second(pty_.path(), 38400, kNoParity, kTwoStopBits, 0ms);
    EXPECT_EQ(second.OpenFailure(), OpenError::kBusy);
    EXPECT_EQ(diagnostics.Take(), "ERROR!!!");
  }
  // The refused open left the holder's exclusive mode alone: a third still cannot get in.
  {
    DiagnosticCapture diagnostics;
    SerialPort third(pty_.path(), 38400, kNoParity, kTwoStopBits, 0ms);
    EXPECT_EQ(third.OpenFailure(), OpenError::kBusy);
    diagnostics.Take();
  }
  first.Close();
  SerialPort fourth(pty_.path(), 38400, kNoParity, kTwoStopBits, 0ms);
  EXPECT_TRUE(fourth.IsConnected());
  EXPECT_EQ(fourth.OpenFailure(), OpenError::kNone);
}

TEST(OpenErrorTest, DescriptionsAreTheToolsWords) {
  const std::pair<OpenError, std::string_view> cases[] = {
      {OpenError::kNotFound, "not found"},
      {OpenError::kBusy, "held by another program"},
      {OpenError::kNotSerial, "not a serial device"},
      {OpenError::kPermission, "permission denied"},
      {OpenError::kCannotConfigure, "cannot be configured"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(DescribeOpenError(error), text);
}

TEST_F(SerialPortTest, CloseIsIdempotentAndReleasesTheDevice) {
  SerialPort port(pty_.path(), 38400, kNoParity, kTwoStopBits, 0ms);
  ASSERT_TRUE(port.IsConnected());
  port.Close();
  EXPECT_FALSE(port.IsConnected());
  EXPECT_EQ(port.Device().handle, SerialDevice::kInvalidHandle);
  port.Close();
  uint8_t byte;
  EXPECT_EQ(port.ReadByte(&byte), 0);
  EXPECT_FALSE(port.WriteFrame(BuildReadAllFrame(1)));
}

TEST_F(SerialPortTest, SettleWaitFollowsConfiguration) {
  const auto start = std::chrono::steady_clock::now();
  SerialPort port(pty_.path(), 38400, kNoParity, kTwoStopBits, 150ms);
  EXPECT_TRUE(port.IsConnected());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
}

TEST_F(SerialPortTest, HangUpMarksThePortLost) {
  SerialPort port(pty_.path(), 38400, kNoParity, kTwoStopBits, 0ms);
  ASSERT_TRUE(port.IsConnected());
  pty_.HangUp();
  EXPECT_FALSE(port.WaitReadable(200ms));
  EXPECT_FALSE(port.IsConnected());
}

// The read path alone notices the loss too, and names the error (EIO) it was refused with.
TEST_F(SerialPortTest, ReadOnAHungUpDeviceMarksItLost) {
  SerialPort port(pty_.path(), 38400, kNoParity, kTwoStopBits, 0ms);
  ASSERT_TRUE(port.IsConnected());
  pty_.Send({1, 2, 3});
  pty_.HangUp();
  DiagnosticCapture diagnostics;
  uint8_t byte = 0;
  EXPECT_EQ(port.ReadByte(&byte), 0);
  EXPECT_EQ(diagnostics.Take(), "last Error: " + std::to_string(EIO) + "\n");
  EXPECT_FALSE(port.IsConnected());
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

TEST(PortNameTest, RefusesNamesThatDoNotFit) {
  ASSERT_TRUE(portName.Set("ttyUSB0"));
  EXPECT_FALSE(portName.Set(""));
  EXPECT_FALSE(portName.Set(std::string(PortName::kCapacity, 'x')));
  EXPECT_EQ(portName.Get(), "ttyUSB0");
  EXPECT_TRUE(portName.Set(std::string(PortName::kCapacity - 1, 'x')));
}

TEST(SelectionTables, MapListPositions) {
  EXPECT_EQ(BaudForSelection(0), 9600u);
  EXPECT_EQ(BaudForSelection(1), 19200u);
  EXPECT_EQ(BaudForSelection(2), 38400u);
  EXPECT_EQ(BaudForSelection(-1), 38400u);
  EXPECT_EQ(ParityForSelection(0).stopBits, kTwoStopBits);
  EXPECT_EQ(ParityForSelection(1).parity, kOddParity);
  EXPECT_EQ(ParityForSelection(2).parity, kEvenParity);
  EXPECT_EQ(ParityForSelection(-1).parity, kNoParity);
}

}  // namespace
}  // namespace tarvix
