// The Win32 serial port's own cases; what every port shows is in serial_port_contract.cpp,
// run here against the simulator (SimulatorPeer). Most cases need a hub simulator on a COM port:
// TARVIX_TEST_PORT names it (such as COM5), and TARVIX_TEST_PORT_HIGH, if set, names the same hub
// on a port numbered 10 or above. `./tarvix.sh test --windows` maps both, under wine, to the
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
#include "serial_port_contract.h"

namespace tarvix {
namespace {

using namespace std::chrono_literals;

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

// The hub simulator behind the COM port TARVIX_TEST_PORT names. It answers by itself and
// cannot be unplugged; under wine the port is a pty that another handle may open too.
class SimulatorPeer final : public HubPeer {
 public:
  explicit SimulatorPeer(std::string port) : port_(std::move(port)) {}
  std::string Port() const override { return port_; }
  std::optional<std::vector<uint8_t>> Answer(const Frame&) override { return std::nullopt; }
  bool Vanish() override { return false; }
  std::string LostReadDiagnostic() const override { return {}; }
  bool HoldsExclusively() const override { return !RunsUnderWine(); }
  // Through a handle of its own, as another program finds the line. (Wine keeps time-outs per
  // handle, so only the line itself is read back.)
  uint32_t LineBaud(std::optional<uint32_t> set) override {
    const std::wstring path = L"\\\\?\\" + std::wstring(port_.begin(), port_.end());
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
  }
  uint32_t DeviceBaud(const SerialPort& port) const override {
    DCB line{};
    line.DCBlength = sizeof line;
    EXPECT_TRUE(GetCommState(port.Device().handle, &line));
    return line.BaudRate;
  }

 private:
  std::string port_;
};

class WindowsOpenTargets final : public OpenTargets {
 public:
  ~WindowsOpenTargets() override {
    if (holder_ != INVALID_HANDLE_VALUE) CloseHandle(holder_);
    if (!folder_.empty()) RemoveDirectoryW(folder_.c_str());
  }
  std::optional<std::string> Make(OpenTarget target) override {
    switch (target) {
      case OpenTarget::kMissing:
        return "COM239";
      case OpenTarget::kRegularFile:
        EXPECT_TRUE(file_.created());
        return Narrow(file_.path());
      case OpenTarget::kFolder:
        folder_ = TempPath(L"tarvix-folder-" + std::to_wstring(GetCurrentProcessId()));
        EXPECT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr)) << GetLastError();
        return Narrow(folder_);
      case OpenTarget::kHeld:
        // A file opened without sharing is held as a COM port in use is.
        EXPECT_TRUE(file_.created());
        holder_ = CreateFileW(file_.path().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(holder_, INVALID_HANDLE_VALUE);
        return Narrow(file_.path());
      case OpenTarget::kDevNull:
      case OpenTarget::kNoWriteAccess:
        return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  ScratchFile file_{L"tarvix-target.bin"};
  std::wstring folder_;
  HANDLE holder_ = INVALID_HANDLE_VALUE;
};

class SimulatedHubPort : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = Environment("TARVIX_TEST_PORT");
    if (port_.empty()) GTEST_SKIP() << "TARVIX_TEST_PORT names no simulated hub";
    ASSERT_TRUE(portName.Set(port_));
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

TEST_F(SimulatedHubPort, PollsAndZeroesTheHub) {
  SharedPort link;
  link.port = std::make_unique<SerialPort>(portName.Get(), 38400, kNoParity, kTwoStopBits, 0ms);
  ASSERT_TRUE(link.port->IsConnected());
  ChannelTable values;
  for (int poll = 0; poll < 10; ++poll) {
    for (auto& v : values) v.store(kFailureMark);
    ASSERT_EQ(PollAllChannels(link, kPeerHubAddress, 0.001f, values).outcome, Outcome::kGood)
        << poll;
    for (const auto& v : values) ASSERT_NE(v.load(), kFailureMark);
  }
  class Gate final : public PollingGate {
   public:
    bool Exchange(bool enabled) override { return std::exchange(enabled_, enabled); }

   private:
    bool enabled_ = false;
  } gate;
  EXPECT_EQ(ZeroChannel(24, link, kPeerHubAddress, gate), Outcome::kGood);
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
  EXPECT_EQ(PollAllChannels(link, kPeerHubAddress, 0.001f, values).outcome, Outcome::kGood);
}

// The refusal itself is the contract's (a regular file); this is Windows' own.
TEST(SerialPortOpen, NoSerialDeviceIsReleasedAtOnce) {
  ScratchFile plain(L"tarvix-plain.bin");
  ASSERT_TRUE(plain.created());
  ASSERT_TRUE(portName.Set(Narrow(plain.path())));
  DiagnosticCapture diagnostics;
  SerialPort port(portName.Get(), 38400, kNoParity, kTwoStopBits, 0ms);
  diagnostics.Take();
  ASSERT_EQ(port.OpenFailure(), OpenError::kNotSerial);
  // Opened without sharing: only a released handle lets the file go.
  EXPECT_TRUE(DeleteFileW(plain.path().c_str())) << GetLastError();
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

std::unique_ptr<HubPeer> MakeHubPeer(std::string* why) {
  std::string port = Environment("TARVIX_TEST_PORT");
  if (!port.empty()) return std::make_unique<SimulatorPeer>(std::move(port));
  *why = "TARVIX_TEST_PORT names no simulated hub";
  return nullptr;
}

std::unique_ptr<OpenTargets> MakeOpenTargets() {
  return std::make_unique<WindowsOpenTargets>();
}

std::chrono::microseconds ProcessCpuTime() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return std::chrono::microseconds((ticks(kernel) + ticks(user)) / 10);  // 100 ns ticks
}

struct DiagnosticCapture::Streams {
  StreamCapture out{stdout, L"stdout"};
  StreamCapture err{stderr, L"stderr"};
};

DiagnosticCapture::DiagnosticCapture() : streams_(std::make_unique<Streams>()) {}
DiagnosticCapture::~DiagnosticCapture() = default;

std::string DiagnosticCapture::Take() {
  EXPECT_EQ(streams_->out.Take(), "") << "on standard output";
  return streams_->err.Take();
}

}  // namespace tarvix
