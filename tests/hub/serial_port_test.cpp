#include "hub/serial_port.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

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

// Captures what the port prints on standard output.
class StdoutCapture {
 public:
  StdoutCapture() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    file_ = std::tmpfile();
    dup2(fileno(file_), STDOUT_FILENO);
  }
  std::string Take() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    std::fclose(file_);
    return text;
  }

 private:
  int saved_;
  std::FILE* file_;
};

class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(pty_.path().empty());
    ASSERT_TRUE(portName.Set(pty_.path()));
  }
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
  SerialPort port(BaudForSelection(c.baudPosition), line.parity, line.stopBits, 0ms);
  ASSERT_TRUE(port.IsConnected());
  termios t{};
  ASSERT_EQ(tcgetattr(port.handle, &t), 0);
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
    SerialPort port(38400, line.parity, line.stopBits, 0ms);
    EXPECT_TRUE(port.IsConnected()) << position;
    SerialPort again(38400, line.parity, line.stopBits, 0ms);
    EXPECT_FALSE(again.IsConnected());  // still held by the first
    port.Close();
    SerialPort reopened(38400, line.parity, line.stopBits, 0ms);
    EXPECT_TRUE(reopened.IsConnected()) << position;
  }
}

TEST_F(SerialPortTest, ReadByteNeverWaits) {
  SerialPort port(38400, kNoParity, kTwoStopBits, 0ms);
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
  SerialPort port(38400, kNoParity, kTwoStopBits, 0ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(port.WaitReadable(50ms));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 45ms);
  EXPECT_LT(waited, 2s);
}

TEST_F(SerialPortTest, FrameArrivesWhole) {
  SerialPort port(38400, kNoParity, kTwoStopBits, 0ms);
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

TEST_F(SerialPortTest, SecondOpenOfAHeldDeviceFails) {
  SerialPort first(38400, kNoParity, kTwoStopBits, 0ms);
  ASSERT_TRUE(first.IsConnected());
  StdoutCapture out;
  SerialPort second(38400, kNoParity, kTwoStopBits, 0ms);
  EXPECT_EQ(out.Take(), "ERROR!!!");
  EXPECT_FALSE(second.IsConnected());
  first.Close();
  SerialPort third(38400, kNoParity, kTwoStopBits, 0ms);
  EXPECT_TRUE(third.IsConnected());
}

TEST_F(SerialPortTest, MissingDeviceNamesItself) {
  ASSERT_TRUE(portName.Set("ttyTarvixNoSuchDevice"));
  StdoutCapture out;
  const auto start = std::chrono::steady_clock::now();
  SerialPort port(38400, kNoParity, kTwoStopBits);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);  // no settle wait after a failure
  EXPECT_EQ(out.Take(),
            "ERROR: Handle was not attached. Reason: ttyTarvixNoSuchDevice not available\n");
  EXPECT_FALSE(port.IsConnected());
  EXPECT_EQ(port.handle, SerialPort::kInvalidHandle);
}

TEST_F(SerialPortTest, CloseIsIdempotentAndReleasesTheDevice) {
  SerialPort port(38400, kNoParity, kTwoStopBits, 0ms);
  ASSERT_TRUE(port.IsConnected());
  port.Close();
  EXPECT_FALSE(port.IsConnected());
  EXPECT_EQ(port.handle, SerialPort::kInvalidHandle);
  port.Close();
  uint8_t byte;
  EXPECT_EQ(port.ReadByte(&byte), 0);
  EXPECT_FALSE(port.WriteFrame(BuildReadAllFrame(1)));
}

TEST_F(SerialPortTest, SettleWaitFollowsConfiguration) {
  const auto start = std::chrono::steady_clock::now();
  SerialPort port(38400, kNoParity, kTwoStopBits, 150ms);
  EXPECT_TRUE(port.IsConnected());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
}

TEST_F(SerialPortTest, HangUpMarksThePortLost) {
  SerialPort port(38400, kNoParity, kTwoStopBits, 0ms);
  ASSERT_TRUE(port.IsConnected());
  pty_.HangUp();
  EXPECT_FALSE(port.WaitReadable(200ms));
  EXPECT_FALSE(port.IsConnected());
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
