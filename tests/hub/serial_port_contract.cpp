/*
 * Checks the behaviour callers rely on from SerialPort, whatever the platform, against a far end
 * that MakeHubPeer supplies. A typical case opens a port on the peer's name, writes a read-all
 * frame, has the peer answer, waits until the whole answer is queued and then reads it back byte
 * by byte. Failed opens take another path: MakeOpenTargets prepares a name, and the error code,
 * the captured diagnostic and the time taken are compared. The closing tests cover error texts,
 * the shared port name and the selection tables, and open no port.
 */
#include "serial_port_contract.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string_view>
#include <thread>
#include <utility>

#include "hub/line_codes.h"
#include "hub/serial_port_internal.h"

namespace tarvix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each test gets a peer of its own. The peer is a fixture member and the ports are locals of the
// test body, so every port is gone before its peer is destroyed.
class SerialPortContract : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised here also keeps the test body from running, so the tests use peer_ without a
    // null check.
    std::string why;
    peer_ = MakeHubPeer(&why);
    if (peer_ == nullptr) GTEST_SKIP() << why;
  }

  // Settling defaults to zero to keep the tests quick; only the settle test asks for a wait.
  std::unique_ptr<SerialPort> Open(std::chrono::milliseconds settle = 0ms) {
    return std::make_unique<SerialPort>(peer_->Port(), 38400, kNoParity, kTwoStopBits, settle);
  }

  // Waits until the port holds `bytes`, as an answer paced at line speed arrives.
  static bool WaitQueued(SerialPort& port, std::size_t bytes, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    // The count is tested before the deadline, so an answer that completes during the last wait
    // still passes. A lost device ends the loop early.
    while (port.QueuedBytes() < bytes) {
      if (Clock::now() > deadline || !port.IsConnected()) return false;
      // The wait returns at once while part of the answer is queued.
      if (port.WaitReadable(10ms)) std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // Asks the peer for a read-all answer and checks it arrives whole, in order, and alone.
  void ExpectWholeAnswer(SerialPort& port) {
    const Frame request = BuildReadAllFrame(kPeerHubAddress);
    ASSERT_TRUE(port.WriteFrame(request));
    // Empty when a hub answers by itself; the content can then be judged only by header and CRC.
    const auto sent = peer_->Answer(request);
    ASSERT_TRUE(port.WaitReadable(1s));
    // ReadByte never waits, so all 3 + 240 + 2 = 245 bytes must be queued before the loop below,
    // which would otherwise stop at the first gap.
    ASSERT_TRUE(WaitQueued(port, kReadAllReplySize, 2s)) << port.QueuedBytes();
    std::vector<uint8_t> reply;
    uint8_t byte = 0;
    while (port.ReadByte(&byte) == 1) {
      reply.push_back(byte);
      // QueuedBytes has to fall by exactly one per read, wherever the port holds the rest: 244
      // after the first byte, 0 after the last.
      EXPECT_EQ(port.QueuedBytes(), kReadAllReplySize - reply.size());
    }
    // Guards the indexing below, and fails if a stray byte came before or after the answer.
    ASSERT_EQ(reply.size(), kReadAllReplySize);
    EXPECT_EQ(reply[0], kPeerHubAddress);
    EXPECT_EQ(reply[1], kReadHoldingRegisters);
    EXPECT_EQ(reply[2], 240);
    EXPECT_TRUE(HasValidCrc(reply));
    if (sent) {
      EXPECT_EQ(reply, *sent);
    }
    // Looks at the device's own queue, beneath whatever the port has buffered.
    EXPECT_EQ(port.Device().status.inQueue, 0u);
  }

  std::unique_ptr<HubPeer> peer_;
};

TEST_F(SerialPortContract, ReadByteNeverWaitsAndHandsOutTheAnswerInOrder) {
  const auto port = Open();
  ASSERT_TRUE(port->IsConnected()) << DescribeOpenError(port->OpenFailure());
  uint8_t byte = 0;
  const auto start = Clock::now();
  // Nothing was requested yet, so the result is 0, and it must come at once instead of after a
  // read time-out.
  EXPECT_EQ(port->ReadByte(&byte), 0);
  EXPECT_LT(Clock::now() - start, 50ms);
  ExpectWholeAnswer(*port);
  EXPECT_EQ(port->ReadByte(&byte), 0);
  // The next request gets its own answer, whole.
  ExpectWholeAnswer(*port);
}

TEST_F(SerialPortContract, WaitReadableTimesOutOnSilenceWithoutSpinning) {
  const auto port = Open();
  ASSERT_TRUE(port->IsConnected());
  const auto start = Clock::now();
  EXPECT_FALSE(port->WaitReadable(50ms));
  const auto waited = Clock::now() - start;
  // Allows a wake-up 5 ms early; the 2 s bound only catches a wait that hangs, so a busy machine
  // still passes.
  EXPECT_GE(waited, 45ms);
  EXPECT_LT(waited, 2s);

  // Elapsed time cannot tell sleeping from polling, but CPU time can: a busy loop would use up to
  // 1000 ms here, against the 200 ms allowed.
  const auto cpuBefore = ProcessCpuTime();
  EXPECT_FALSE(port->WaitReadable(1000ms));
  EXPECT_LT(ProcessCpuTime() - cpuBefore, 200ms) << "of CPU in a 1 s wait";
}

// Discarding before a request is what keeps a late answer from being taken for the next one.
TEST_F(SerialPortContract, DiscardInputDropsAQueuedAnswer) {
  const auto port = Open();
  ASSERT_TRUE(port->IsConnected());
  const Frame request = BuildReadAllFrame(kPeerHubAddress);
  ASSERT_TRUE(port->WriteFrame(request));
  peer_->Answer(request);
  // The whole answer must be in before the discard, or its tail would arrive afterwards and spoil
  // the next exchange.
  ASSERT_TRUE(WaitQueued(*port, kReadAllReplySize, 2s));
  uint8_t byte = 0;
  ASSERT_EQ(port->ReadByte(&byte), 1);  // part of it in the port's own buffer too
  port->DiscardInput();
  EXPECT_EQ(port->QueuedBytes(), 0u);
  EXPECT_EQ(port->ReadByte(&byte), 0);
  ExpectWholeAnswer(*port);
}

TEST_F(SerialPortContract, DrainReturnsOnceTheFrameLeft) {
  const auto port = Open();
  ASSERT_TRUE(port->IsConnected());
  const Frame request = BuildReadAllFrame(kPeerHubAddress);
  ASSERT_TRUE(port->WriteFrame(request));
  // Asked before Answer(), so where the test plays the hub, Drain must succeed with the frame
  // still unread at the far end.
  EXPECT_TRUE(port->Drain());
  peer_->Answer(request);
  ASSERT_TRUE(WaitQueued(*port, kReadAllReplySize, 2s));
  port->Close();
  EXPECT_FALSE(port->Drain());
}

TEST_F(SerialPortContract, CloseIsIdempotentAndReleasesTheDevice) {
  const auto port = Open();
  ASSERT_TRUE(port->IsConnected());
  port->Close();
  EXPECT_FALSE(port->IsConnected());
  EXPECT_EQ(port->Device().handle, SerialDevice::kInvalidHandle);
  // A second Close must do no harm, and the calls after it must fail quietly on the closed port.
  port->Close();
  uint8_t byte;
  EXPECT_EQ(port->ReadByte(&byte), 0);
  EXPECT_FALSE(port->WaitReadable(10ms));
  EXPECT_FALSE(port->WriteFrame(BuildReadAllFrame(kPeerHubAddress)));
  // The first SerialPort object is still alive here, so this open shows that Close itself released
  // the device, not the destructor.
  EXPECT_TRUE(Open()->IsConnected());
}

TEST_F(SerialPortContract, HeldPortOpensOnceItsHolderCloses) {
  if (!peer_->HoldsExclusively()) GTEST_SKIP() << "this platform holds no serial device";
  const auto first = Open();
  ASSERT_TRUE(first->IsConnected());
  EXPECT_EQ(first->OpenFailure(), OpenError::kNone);
  {
    // The refusal is printed during the open, so the capture has to start before it.
    DiagnosticCapture diagnostics;
    const auto second = Open();
    EXPECT_EQ(diagnostics.Take(), "ERROR!!!");
    EXPECT_EQ(second->OpenFailure(), OpenError::kBusy);
    EXPECT_FALSE(second->IsConnected());
  }
  // The refused open left the holder's exclusive mode alone: a third still cannot get in.
  {
    DiagnosticCapture diagnostics;
    const auto third = Open();
    EXPECT_EQ(third->OpenFailure(), OpenError::kBusy);
    // The text was checked above, but Take() is still needed: it is what puts the standard streams
    // back.
    diagnostics.Take();
  }
  first->Close();
  const auto fourth = Open();
  EXPECT_TRUE(fourth->IsConnected());
  EXPECT_EQ(fourth->OpenFailure(), OpenError::kNone);
}

TEST_F(SerialPortContract, SettleWaitFollowsConfiguration) {
  const auto start = Clock::now();
  const auto port = Open(150ms);
  EXPECT_TRUE(port->IsConnected());
  // The clock starts before the constructor, where the settling happens. Only a lower bound is
  // checked, as opening takes time of its own.
  EXPECT_GE(Clock::now() - start, 150ms);
}

TEST_F(SerialPortContract, LostDeviceIsFoundByTheWait) {
  const auto port = Open();
  ASSERT_TRUE(port->IsConnected());
  if (!peer_->Vanish()) GTEST_SKIP() << "this peer cannot vanish";
  EXPECT_FALSE(port->WaitReadable(200ms));
  // WaitReadable returns false for silence as well as for loss; this is what tells the two apart.
  EXPECT_FALSE(port->IsConnected());
}

// The read path alone notices the loss too, and names the error it was refused with.
TEST_F(SerialPortContract, ReadOnALostDeviceMarksItLost) {
  const auto port = Open();
  ASSERT_TRUE(port->IsConnected());
  const Frame request = BuildReadAllFrame(kPeerHubAddress);
  ASSERT_TRUE(port->WriteFrame(request));
  peer_->Answer(request);
  if (!peer_->Vanish()) GTEST_SKIP() << "this peer cannot vanish";
  DiagnosticCapture diagnostics;
  uint8_t byte = 0;
  // No wait comes between the loss and this call, so the read itself must find it, and hand out
  // nothing although an answer had been sent.
  EXPECT_EQ(port->ReadByte(&byte), 0);
  EXPECT_EQ(diagnostics.Take(), peer_->LostReadDiagnostic());
  EXPECT_FALSE(port->IsConnected());
}

// The line is left as the open found it, however the port ends: the settings another program
// gave it come back.
TEST_F(SerialPortContract, ClosingGivesBackTheLineAsFound) {
  const std::pair<const char*, std::function<void(std::unique_ptr<SerialPort>&)>> ends[] = {
      {"Close", [](std::unique_ptr<SerialPort>& port) { port->Close(); }},
      {"destructor", [](std::unique_ptr<SerialPort>& port) { port.reset(); }},
  };
  for (const auto& [name, end] : ends) {
    SCOPED_TRACE(name);
    // Gives the line a rate unlike the port's 38400, so that a restored line can be told from an
    // untouched one. LineBaud may need a handle of its own, so it is called only while no port is
    // open.
    peer_->LineBaud(19200);
    auto port = Open();
    ASSERT_TRUE(port->IsConnected()) << DescribeOpenError(port->OpenFailure());
    EXPECT_EQ(peer_->DeviceBaud(*port), 38400u);
    end(port);
    // LineBaud returns the rate it found before setting the new one, so a single call checks for
    // 19200 and then puts 38400 back.
    EXPECT_EQ(peer_->LineBaud(38400), 19200u);  // and the hub's own rate again for the next
  }
}

// One kind of unopenable name with the error and exact text it must give. `printed` is a printf
// format.
struct OpenCase {
  const char* name;
  OpenTarget target;
  OpenError error;
  const char* printed;  // %s: the name given
};

// Found by GoogleTest through argument-dependent lookup, so a failure shows the case's name
// instead of its raw bytes.
void PrintTo(const OpenCase& c, std::ostream* os) {
  *os << c.name;
}

// Needs no peer, so these cases run even where no hub can be reached.
class SerialPortOpenContract : public ::testing::TestWithParam<OpenCase> {};

TEST_P(SerialPortOpenContract, NamesTheReasonAndPrintsItsDiagnosticOnce) {
  const OpenCase& c = GetParam();
  // Kept until the test ends, since it owns the file or holder behind the name. It does its work
  // before the capture starts, so nothing it prints is taken for the port's.
  const auto targets = MakeOpenTargets();
  const std::optional<std::string> name = targets->Make(c.target);
  if (!name) GTEST_SKIP() << "no such target here";
  DiagnosticCapture diagnostics;
  const auto start = Clock::now();
  SerialPort port(*name, 38400, kNoParity, kTwoStopBits);  // the full settle time, had it opened
  const auto took = Clock::now() - start;
  const std::string printed = diagnostics.Take();
  EXPECT_EQ(port.OpenFailure(), c.error);
  EXPECT_FALSE(port.IsConnected());
  EXPECT_EQ(port.Device().handle, SerialDevice::kInvalidHandle);
  EXPECT_LT(took, SerialPort::kSettleTime / 2);  // no settle wait after a failure
  char expected[512];
  std::snprintf(expected, sizeof expected, c.printed, name->c_str());
  // Comparing the whole output is what proves the diagnostic came once and alone.
  EXPECT_EQ(printed, expected);
}

// Busy and NoWriteAccess print the same text, so only the error code separates them. The last
// argument turns each case's name into the test's suffix, which must be unique.
INSTANTIATE_TEST_SUITE_P(
    Targets, SerialPortOpenContract,
    ::testing::Values(OpenCase{"Missing", OpenTarget::kMissing, OpenError::kNotFound,
                               "ERROR: Handle was not attached. Reason: %s not available\n"},
                      OpenCase{"RegularFile", OpenTarget::kRegularFile, OpenError::kNotSerial,
                               "failed to get current serial parameters"},
                      OpenCase{"Folder", OpenTarget::kFolder, OpenError::kNotSerial,
                               "failed to get current serial parameters"},
                      OpenCase{"DevNull", OpenTarget::kDevNull, OpenError::kNotSerial,
                               "failed to get current serial parameters"},
                      OpenCase{"Held", OpenTarget::kHeld, OpenError::kBusy, "ERROR!!!"},
                      OpenCase{"NoWriteAccess", OpenTarget::kNoWriteAccess, OpenError::kPermission,
                               "ERROR!!!"}),
    [](const auto& info) { return std::string(info.param.name); });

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

TEST(PortNameTest, RefusesNamesThatDoNotFit) {
  ASSERT_TRUE(portName.Set("ttyUSB0"));
  // Both refusals must leave the earlier name in place. The longest name accepted is kCapacity - 1
  // characters.
  EXPECT_FALSE(portName.Set(""));
  EXPECT_FALSE(portName.Set(std::string(PortName::kCapacity, 'x')));
  EXPECT_EQ(portName.Get(), "ttyUSB0");
  EXPECT_TRUE(portName.Set(std::string(PortName::kCapacity - 1, 'x')));
}

TEST(SelectionTables, MapListPositions) {
  EXPECT_EQ(BaudForSelection(0), 9600u);
  EXPECT_EQ(BaudForSelection(1), 19200u);
  EXPECT_EQ(BaudForSelection(2), 38400u);
  // A position of -1 gives the defaults: 38400 baud and no parity.
  EXPECT_EQ(BaudForSelection(-1), 38400u);
  EXPECT_EQ(ParityForSelection(0).stopBits, kTwoStopBits);
  EXPECT_EQ(ParityForSelection(1).parity, kOddParity);
  EXPECT_EQ(ParityForSelection(2).parity, kEvenParity);
  EXPECT_EQ(ParityForSelection(-1).parity, kNoParity);
}

}  // namespace
}  // namespace tarvix
