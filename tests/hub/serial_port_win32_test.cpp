// The Win32 serial port. Most cases need a hub simulator on a COM port: TARVIX_TEST_PORT
// names it (such as COM5), and TARVIX_TEST_PORT_HIGH, if set, names the same hub on a port
// numbered 10 or above. `./tarvix.sh test --windows` maps both, under wine, to the
// pseudo-terminal of `tarvix-hubsim --pace`; without them those cases are skipped.
#include "hub/serial_port_internal.h"

#include "hub/windows_api.h"

#include <io.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "hub/transactions.h"

namespace tarvix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint8_t kHubAddress = 128;  // the simulator's default
// Address, function, byte count 240, sixty 4-byte fields, CRC.
constexpr std::size_t kReplySize = 3 + 240 + 2;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool RunsUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::wstring TempPath(const std::wstring& name) {
  wchar_t dir[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, dir);
  return std::wstring(dir, length) + name;
}

std::string Narrow(const std::wstring& text, bool* exact = nullptr) {
  BOOL lossy = FALSE;
  const int size = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr, 0, nullptr, &lossy);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  if (exact != nullptr) *exact = !lossy;
  return narrow;
}

// Captures what goes to one standard stream, byte for byte.
class StreamCapture {
 public:
  StreamCapture(std::FILE* stream, const std::wstring& name)
      : stream_(stream),
        path_(Narrow(TempPath(L"tarvix-" + name + L"-" + std::to_wstring(GetCurrentProcessId())))) {
    std::fflush(stream_);
    saved_ = _dup(_fileno(stream_));
    file_ = std::fopen(path_.c_str(), "w+b");
    _dup2(_fileno(file_), _fileno(stream_));
  }
  std::string Take() {
    std::fflush(stream_);
    _dup2(saved_, _fileno(stream_));
    _close(saved_);
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    std::fclose(file_);
    std::remove(path_.c_str());
    return text;
  }

 private:
  std::FILE* stream_;
  std::string path_;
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
  StreamCapture out_{stdout, L"stdout"};
  StreamCapture err_{stderr, L"stderr"};
};

// A scratch file: a name that opens but is no serial device.
class ScratchFile {
 public:
  explicit ScratchFile(const std::wstring& name) : path_(TempPath(name)) {
    const HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    created_ = file != INVALID_HANDLE_VALUE;
    if (created_) CloseHandle(file);
  }
  ~ScratchFile() { DeleteFileW(path_.c_str()); }
  bool created() const { return created_; }
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
  bool created_ = false;
};

class SimulatedHubPort : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = Environment("TARVIX_TEST_PORT");
    if (port_.empty()) GTEST_SKIP() << "TARVIX_TEST_PORT names no simulated hub";
    ASSERT_TRUE(portName.Set(port_));
  }

  // Waits until the port holds `bytes`, as a reply paced at line speed arrives.
  static bool WaitQueued(SerialPort& port, std::size_t bytes, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (port.QueuedBytes() < bytes) {
      if (Clock::now() > deadline) return false;
      port.WaitReadable(10ms);
      Sleep(1);
    }
    return true;
  }

  std::string port_;
};

struct LineCase {
  int baudPosition;
  int parityPosition;
  DWORD baud;
  BYTE parity;
  BYTE stopBits;
};

void PrintTo(const LineCase& c, std::ostream* os) {
  *os << "positions " << c.baudPosition << ',' << c.parityPosition;
}

class LineSettingsTest : public SimulatedHubPort, public ::testing::WithParamInterface<LineCase> {
 protected:
  // A pseudo-terminal keeps the line its last client set but drops the parity-enable bit, and
  // glibc refuses (EINVAL) a tcsetattr that would change nothing else. Under wine an open at
  // odd or even parity then fails whenever the client before it left the same parity and stop
  // bits, so each case first sets the other stop bits, whatever ran before it. Should that
  // open fail, the line already has them.
  static void LeaveTheLineElsewhere(const std::string& name, const LineSettings& line) {
    const uint8_t otherStopBits = line.stopBits == kOneStopBit ? kTwoStopBits : kOneStopBit;
    SerialPort elsewhere(name, 38400, line.parity, otherStopBits, 0ms);
  }
};

TEST_P(LineSettingsTest, AreAppliedToTheDevice) {
  const LineCase& c = GetParam();
  const LineSettings line = ParityForSelection(c.parityPosition);
  if (RunsUnderWine()) LeaveTheLineElsewhere(portName.Get(), line);
  SerialPort port(portName.Get(), BaudForSelection(c.baudPosition), line.parity, line.stopBits,
                  0ms);
  ASSERT_TRUE(port.IsConnected()) << DescribeOpenError(port.OpenFailure());
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  ASSERT_TRUE(GetCommState(port.Device().handle, &dcb));
  EXPECT_EQ(dcb.BaudRate, c.baud);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.StopBits, c.stopBits);
  // A Linux pty keeps no parity-enable bit and has no modem lines, so wine reads parity back
  // as none and DTR as on there.
  if (!RunsUnderWine()) {
    EXPECT_EQ(dcb.Parity, c.parity);
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
  }
  EXPECT_TRUE(dcb.fBinary);
  EXPECT_FALSE(dcb.fOutxCtsFlow);
  EXPECT_FALSE(dcb.fOutxDsrFlow);
  EXPECT_FALSE(dcb.fOutX);
  EXPECT_FALSE(dcb.fInX);
  EXPECT_FALSE(dcb.fNull);
  COMMTIMEOUTS timeouts{};
  ASSERT_TRUE(GetCommTimeouts(port.Device().handle, &timeouts));
  EXPECT_EQ(timeouts.ReadIntervalTimeout, 50u);
  EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 1000u);
  EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 1000u);
}

INSTANTIATE_TEST_SUITE_P(Positions, LineSettingsTest,
                         ::testing::Values(LineCase{0, 1, 9600, ODDPARITY, ONESTOPBIT},
                                           LineCase{1, 0, 19200, NOPARITY, TWOSTOPBITS},
                                           LineCase{2, 2, 38400, EVENPARITY, ONESTOPBIT},
                                           LineCase{-1, -1, 38400, NOPARITY, TWOSTOPBITS},
                                           LineCase{7, 9, 38400, NOPARITY, TWOSTOPBITS}),
                         [](const ::testing::TestParamInfo<LineCase>& info) {
                           return "Baud" + std::to_string(info.param.baud) + "Parity" +
                                  std::to_string(info.param.parity) + "Case" +
                                  std::to_string(info.index);
                         });

TEST_F(SimulatedHubPort, ReadByteNeverWaitsAndHandsOutTheReplyInOrder) {
  SerialPort port(portName.Get(), 38400, kNoParity, kTwoStopBits, 0ms);
  ASSERT_TRUE(port.IsConnected());
  uint8_t byte = 0;
  const auto start = Clock::now();
  EXPECT_EQ(port.ReadByte(&byte), 0);
  EXPECT_LT(Clock::now() - start, 50ms);

  ASSERT_TRUE(port.WriteFrame(BuildReadAllFrame(kHubAddress)));
  ASSERT_TRUE(port.WaitReadable(1s));
  ASSERT_TRUE(WaitQueued(port, kReplySize, 2s)) << port.QueuedBytes();
  std::vector<uint8_t> reply;
  while (port.ReadByte(&byte) == 1) {
    reply.push_back(byte);
    EXPECT_EQ(port.QueuedBytes(), kReplySize - reply.size());
  }
  ASSERT_EQ(reply.size(), kReplySize);
  EXPECT_EQ(reply[0], kHubAddress);
  EXPECT_EQ(reply[1], kReadHoldingRegisters);
  EXPECT_EQ(reply[2], 240);
  EXPECT_TRUE(HasValidCrc(reply));
  EXPECT_EQ(port.Device().status.inQueue, 0u);
}

TEST_F(SimulatedHubPort, WaitReadableTimesOutOnSilenceWithoutSpinning) {
  SerialPort port(portName.Get(), 38400, kNoParity, kTwoStopBits, 0ms);
  ASSERT_TRUE(port.IsConnected());
  const auto start = Clock::now();
  EXPECT_FALSE(port.WaitReadable(50ms));
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, 45ms);
  EXPECT_LT(waited, 2s);

  FILETIME created, exited, kernelBefore, userBefore, kernelAfter, userAfter;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernelBefore, &userBefore);
  EXPECT_FALSE(port.WaitReadable(1000ms));
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernelAfter, &userAfter);
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  const uint64_t cpu100ns =
      ticks(kernelAfter) - ticks(kernelBefore) + ticks(userAfter) - ticks(userBefore);
  EXPECT_LT(cpu100ns / 10'000, 200u) << "ms of CPU in a 1 s wait";
}

TEST_F(SimulatedHubPort, DiscardInputDropsAQueuedReply) {
  SerialPort port(portName.Get(), 38400, kNoParity, kTwoStopBits, 0ms);
  ASSERT_TRUE(port.WriteFrame(BuildReadAllFrame(kHubAddress)));
  ASSERT_TRUE(WaitQueued(port, kReplySize, 2s));
  uint8_t byte = 0;
  ASSERT_EQ(port.ReadByte(&byte), 1);  // part of it in the port's own buffer too
  port.DiscardInput();
  EXPECT_EQ(port.QueuedBytes(), 0u);
  EXPECT_EQ(port.ReadByte(&byte), 0);
}

TEST_F(SimulatedHubPort, PollsAndZeroesTheHub) {
  SharedPort link;
  link.port = std::make_unique<SerialPort>(portName.Get(), 38400, kNoParity, kTwoStopBits, 0ms);
  ASSERT_TRUE(link.port->IsConnected());
  ChannelTable values;
  for (int poll = 0; poll < 10; ++poll) {
    for (auto& v : values) v.store(kFailureMark);
    ASSERT_EQ(PollAllChannels(link, kHubAddress, 0.001f, values).outcome, Outcome::kGood) << poll;
    for (const auto& v : values) ASSERT_NE(v.load(), kFailureMark);
  }
  class Gate final : public PollingGate {
   public:
    bool Exchange(bool enabled) override { return std::exchange(enabled_, enabled); }

   private:
    bool enabled_ = false;
  } gate;
  EXPECT_EQ(ZeroChannel(24, link, kHubAddress, gate), Outcome::kGood);
}

TEST_F(SimulatedHubPort, PortsFromTenUpOpenTheSameWay) {
  const std::string high = Environment("TARVIX_TEST_PORT_HIGH");
  if (high.empty()) GTEST_SKIP() << "TARVIX_TEST_PORT_HIGH names no port";
  ASSERT_GE(std::atoi(high.c_str() + 3), 10) << high;
  ASSERT_TRUE(portName.Set(high));
  SharedPort link;
  link.port = std::make_unique<SerialPort>(portName.Get(), 38400, kNoParity, kTwoStopBits, 0ms);
  ASSERT_TRUE(link.port->IsConnected());
  ChannelTable values;
  EXPECT_EQ(PollAllChannels(link, kHubAddress, 0.001f, values).outcome, Outcome::kGood);
}

TEST_F(SimulatedHubPort, CloseIsIdempotentAndReleasesTheDevice) {
  SerialPort port(portName.Get(), 38400, kNoParity, kTwoStopBits, 0ms);
  ASSERT_TRUE(port.IsConnected());
  port.Close();
  EXPECT_FALSE(port.IsConnected());
  EXPECT_EQ(port.Device().handle, SerialDevice::kInvalidHandle);
  port.Close();
  uint8_t byte;
  EXPECT_EQ(port.ReadByte(&byte), 0);
  EXPECT_FALSE(port.WaitReadable(10ms));
  EXPECT_FALSE(port.WriteFrame(BuildReadAllFrame(kHubAddress)));
  SerialPort again(portName.Get(), 38400, kNoParity, kTwoStopBits, 0ms);
  EXPECT_TRUE(again.IsConnected());
}

TEST_F(SimulatedHubPort, SecondOpenOfAHeldPortFails) {
  if (RunsUnderWine()) GTEST_SKIP() << "wine does not hold serial devices exclusively";
  SerialPort first(portName.Get(), 38400, kNoParity, kTwoStopBits, 0ms);
  ASSERT_TRUE(first.IsConnected());
  DiagnosticCapture diagnostics;
  SerialPort second(portName.Get(), 38400, kNoParity, kTwoStopBits, 0ms);
  EXPECT_EQ(diagnostics.Take(), "ERROR!!!");
  EXPECT_EQ(second.OpenFailure(), OpenError::kBusy);
  EXPECT_FALSE(second.IsConnected());
}

// The line is left as the open found it: the settings another program gave it come back when
// the port closes. (Wine keeps time-outs per handle, so only the line itself is read back.)
TEST_F(SimulatedHubPort, CloseGivesBackTheLineAsFound) {
  const std::wstring path = L"\\\\?\\" + std::wstring(port_.begin(), port_.end());
  // The baud rate as a handle of another program finds it, after setting it to `set` if given.
  const auto lineBaud = [&](std::optional<DWORD> set) -> DWORD {
    const HANDLE other = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(other, INVALID_HANDLE_VALUE) << GetLastError();
    DCB line{};
    line.DCBlength = sizeof line;
    EXPECT_TRUE(GetCommState(other, &line)) << GetLastError();
    const DWORD found = line.BaudRate;
    if (set) {
      line.BaudRate = *set;
      EXPECT_TRUE(SetCommState(other, &line)) << GetLastError();
    }
    CloseHandle(other);
    return found;
  };
  lineBaud(19200);
  {
    SerialPort port(portName.Get(), 38400, kNoParity, kTwoStopBits, 0ms);
    ASSERT_TRUE(port.IsConnected()) << DescribeOpenError(port.OpenFailure());
    DCB line{};
    line.DCBlength = sizeof line;
    ASSERT_TRUE(GetCommState(port.Device().handle, &line));
    EXPECT_EQ(line.BaudRate, 38400u);
  }
  EXPECT_EQ(lineBaud(38400), 19200u);  // and the hub's own rate again for the next test
}

TEST_F(SimulatedHubPort, SettleWaitFollowsConfiguration) {
  const auto start = Clock::now();
  SerialPort port(portName.Get(), 38400, kNoParity, kTwoStopBits, 150ms);
  EXPECT_TRUE(port.IsConnected());
  EXPECT_GE(Clock::now() - start, 150ms);
}

TEST(SerialPortOpen, MissingDeviceNamesItself) {
  ASSERT_TRUE(portName.Set("COM239"));
  DiagnosticCapture diagnostics;
  const auto start = Clock::now();
  SerialPort port(portName.Get(), 38400, kNoParity, kTwoStopBits);
  EXPECT_LT(Clock::now() - start, 1s);  // no settle wait after a failure
  EXPECT_EQ(diagnostics.Take(), "ERROR: Handle was not attached. Reason: COM239 not available\n");
  EXPECT_EQ(port.OpenFailure(), OpenError::kNotFound);
  EXPECT_FALSE(port.IsConnected());
  EXPECT_EQ(port.Device().handle, SerialDevice::kInvalidHandle);
}

TEST(SerialPortOpen, DeviceHeldElsewhereIsAnOtherFailure) {
  ScratchFile held(L"tarvix-held.bin");
  ASSERT_TRUE(held.created());
  const HANDLE holder = CreateFileW(held.path().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(portName.Set(Narrow(held.path())));
  DiagnosticCapture diagnostics;
  SerialPort port(portName.Get(), 38400, kNoParity, kTwoStopBits, 0ms);
  EXPECT_EQ(diagnostics.Take(), "ERROR!!!");
  EXPECT_EQ(port.OpenFailure(), OpenError::kBusy);
  EXPECT_FALSE(port.IsConnected());
  CloseHandle(holder);
}

TEST(SerialPortOpen, NoSerialDeviceIsReleasedAtOnce) {
  ScratchFile plain(L"tarvix-plain.bin");
  ASSERT_TRUE(plain.created());
  ASSERT_TRUE(portName.Set(Narrow(plain.path())));
  DiagnosticCapture diagnostics;
  SerialPort port(portName.Get(), 38400, kNoParity, kTwoStopBits, 0ms);
  EXPECT_EQ(diagnostics.Take(), "failed to get current serial parameters");
  EXPECT_EQ(port.OpenFailure(), OpenError::kNotSerial);
  EXPECT_FALSE(port.IsConnected());
  EXPECT_EQ(port.Device().handle, SerialDevice::kInvalidHandle);
  // Opened without sharing: only a released handle lets the file go.
  EXPECT_TRUE(DeleteFileW(plain.path().c_str())) << GetLastError();
}

TEST(SerialPortOpen, FolderIsNoSerialDevice) {
  const std::wstring folder = TempPath(L"tarvix-folder-" + std::to_wstring(GetCurrentProcessId()));
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
  DiagnosticCapture diagnostics;
  SerialPort port(Narrow(folder), 38400, kNoParity, kTwoStopBits, 0ms);
  EXPECT_EQ(diagnostics.Take(), "failed to get current serial parameters");
  EXPECT_EQ(port.OpenFailure(), OpenError::kNotSerial);
  EXPECT_FALSE(port.IsConnected());
  RemoveDirectoryW(folder.c_str());
}

TEST(SerialPortOpen, NameIsTakenInTheAnsiCodePage) {
  ScratchFile named(L"tarvix-\u00e9t\u00e9.bin");
  ASSERT_TRUE(named.created());
  bool exact = false;
  const std::string name = Narrow(named.path(), &exact);
  if (!exact) GTEST_SKIP() << "the ANSI code page has no e acute";
  ASSERT_TRUE(portName.Set(name));
  DiagnosticCapture diagnostics;
  SerialPort port(portName.Get(), 38400, kNoParity, kTwoStopBits, 0ms);
  // Found (and refused as no serial device), not reported missing.
  EXPECT_EQ(diagnostics.Take(), "failed to get current serial parameters");
}

}  // namespace
}  // namespace tarvix
