// The hand-over of a network port reconnected off the UI thread: only through the posted task,
// never after an abandon, and a failed attempt puts the next one behind the pause.
#include "dialog/network_reopen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "fake_controls.h"
#include "hub/line_codes.h"

namespace tarvix::dialog {
namespace {

using namespace std::chrono_literals;
using testing::FakeControls;

// A port that is only its connected state, and says when it is closed.
class StubLink final : public HubLink {
 public:
  StubLink(bool connected, std::atomic<int>& closed) : connected_(connected), closed_(closed) {}
  ~StubLink() override { ++closed_; }
  bool IsConnected() const override { return connected_; }
  OpenError OpenFailure() const override {
    return connected_ ? OpenError::kNone : OpenError::kConnectionRefused;
  }
  bool IsNetwork() const override { return true; }
  uint32_t Baud() const override { return 38400; }
  uint8_t Parity() const override { return kNoParity; }
  uint8_t StopBits() const override { return kTwoStopBits; }
  int ReadByte(uint8_t*) override { return 0; }
  std::size_t QueuedBytes() const override { return 0; }
  bool WaitReadable(std::chrono::milliseconds) override { return false; }
  bool WriteFrame(const Frame&) override { return false; }
  void DiscardInput() override {}
  bool Drain() override { return false; }
  void Close() override {}

 private:
  bool connected_;
  std::atomic<int>& closed_;
};

class NetworkReopenTest : public ::testing::Test {
 protected:
  NetworkReopen::Open Opening(bool connected) {
    return [this, connected](const OpenAbort&) {
      return std::make_unique<StubLink>(connected, closed_);
    };
  }
  NetworkReopen::Opened Taking() {
    return [this](std::unique_ptr<HubLink> port) { taken_ = std::move(port); };
  }

  FakeControls controls_;
  std::atomic<int> closed_{0};
  std::unique_ptr<HubLink> taken_;
  NetworkReopen reopen_{controls_};
};

TEST_F(NetworkReopenTest, ThePortComesOnlyThroughThePostedTaskAndAFailureWaitsItsPause) {
  ASSERT_TRUE(reopen_.Try(Opening(false), Taking()));
  EXPECT_FALSE(reopen_.Try(Opening(false), Taking()));  // one at a time
  ASSERT_TRUE(controls_.WaitPosted(10s));
  EXPECT_EQ(taken_, nullptr);
  EXPECT_EQ(controls_.RunPosted(), 1);
  ASSERT_NE(taken_, nullptr);
  EXPECT_FALSE(taken_->IsConnected());
  // Refused: the next waits out the pause, unless the port came back meanwhile.
  EXPECT_FALSE(reopen_.Try(Opening(true), Taking()));
  reopen_.Reset();
  taken_.reset();
  ASSERT_TRUE(reopen_.Try(Opening(true), Taking()));
  ASSERT_TRUE(controls_.WaitPosted(10s));
  controls_.RunPosted();
  ASSERT_NE(taken_, nullptr);
  EXPECT_TRUE(taken_->IsConnected());
}

// A connect elsewhere after the attempt ended but before the UI thread took its port: the
// posted task still runs, and must not put the old line back.
TEST_F(NetworkReopenTest, AnAbandonedAttemptsPortIsClosedAndNeverHandedOver) {
  ASSERT_TRUE(reopen_.Try(Opening(true), Taking()));
  ASSERT_TRUE(controls_.WaitPosted(10s));
  reopen_.Abandon();
  EXPECT_EQ(closed_, 1);
  EXPECT_EQ(controls_.RunPosted(), 1);
  EXPECT_EQ(taken_, nullptr);
  // Nothing of it is left to hold up the next attempt.
  EXPECT_TRUE(reopen_.Try(Opening(true), Taking()));
  ASSERT_TRUE(controls_.WaitPosted(10s));
  controls_.RunPosted();
  EXPECT_NE(taken_, nullptr);
}

}  // namespace
}  // namespace tarvix::dialog
