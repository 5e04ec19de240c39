// The automatic trigger in the window, against the simulated hub playing a part that goes into
// the fixture, holds and comes out, over and over: one part per pass, each taken while the part
// is in; none while the hub does not answer, and on again once it does.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "dialog/tarvix_dlg.h"
#include "fake_controls.h"
#include "gauge/parts_file.h"
#include "record_folder_settings.h"
#include "res/resource_ids.h"
#include "scratch_dir.h"
#include "sim/hub_simulator.h"

namespace tarvix::dialog {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::Main;

class PartTriggerHubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tarvix::testing::MakeScratchDir("tarvix-part-trigger");
    std::string error;
    ASSERT_TRUE(hub_.Start(&error)) << error;
    Options options = tarvix::testing::RecordingInto(dir_, dir_ / "tarvix.ini", &error);
    ASSERT_EQ(error, "");
    options.settle = 0ms;  // a pseudo-terminal's line needs no settling
    dialog_ = std::make_unique<CTarvixDlg>(controls_, options);
    dialog_->OnInitDialog();
  }
  void TearDown() override {
    dialog_.reset();
    hub_.Stop();
    fs::remove_all(dir_);
  }

  // Runs the window's posted tasks as they come until `done`, or false after `limit`.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      controls_.RunPosted();
      if (done()) return true;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= 0ms) return false;
      controls_.WaitPosted(left);
    }
  }
  std::vector<gauge::Part> Parts() {
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().filename().string().starts_with("parts-")) {
        return gauge::ReadPartsFile(entry.path().string()).parts;
      }
    }
    return {};
  }
  std::size_t Taken() { return Parts().size(); }

  fs::path dir_;
  sim::HubSimulator hub_{sim::HubOptions{}};
  testing::FakeControls controls_;
  std::unique_ptr<CTarvixDlg> dialog_;
};

TEST_F(PartTriggerHubTest, OnePartPerPassAndNoneWhileTheHubIsSilent) {
  // Channel 1, the selected one: at rest at 0 for 700 ms, a part in to 1.5 mm in 50 ms, held
  // 700 ms, out in 50 ms; a count of noise, well within the band.
  hub_.PlayScript({1, {{0, 0ms}, {0, 700ms}, {1500, 50ms}, {1500, 700ms}, {0, 50ms}}, 1});
  controls_[Main(res::kPortBox)].text = hub_.SlavePath();
  dialog_->OnConnect();
  ASSERT_EQ(controls_.messages.size(), 1u);
  ASSERT_EQ(controls_.messages[0].text, "串口连接成功，开始读取");
  controls_[Main(res::kTriggerBox)].selection = 1;  // 自动
  dialog_->OnControlEvent(Main(res::kTriggerBox), EventKind::kSelectionChange);
  const auto armed = Clock::now();

  // Generous: three passes take 4.5 s.
  ASSERT_TRUE(RunUntil([this] { return Taken() >= 3; }, 30s));
  const double passes = std::chrono::duration<double>(Clock::now() - armed).count() / 1.5;
  const std::vector<gauge::Part> parts = Parts();
  EXPECT_LE(static_cast<double>(parts.size()), passes + 1.0) << "more than one part a pass";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    ASSERT_TRUE(parts[i].channels[0].value);
    EXPECT_NEAR(*parts[i].channels[0].value, 1.5, 0.01) << "part " << i + 1 << " taken at rest";
    EXPECT_EQ(parts[i].number, i + 1);
  }

  // The hub stops answering for as long as several passes: no part meanwhile.
  MonitorState& state = dialog_->State();
  hub_.SetSilent(true);
  const uint64_t timeouts = state.counters.timeouts.load();
  // A part fired by the last answered poll is posted before the silence shows.
  ASSERT_TRUE(RunUntil([&] { return state.counters.timeouts.load() >= timeouts + 2; }, 30s));
  controls_.RunPosted();
  const std::size_t before = Taken();
  ASSERT_TRUE(RunUntil([&] { return state.counters.timeouts.load() >= timeouts + 25; }, 30s));
  EXPECT_EQ(Taken(), before);
  dialog_->OnStatusTimer();  // the view's timer
  EXPECT_NE(controls_[Main(res::kStatusLine)].text.find("无应答"), std::string::npos)
      << controls_[Main(res::kStatusLine)].text;

  hub_.SetSilent(false);
  EXPECT_TRUE(RunUntil([&] { return Taken() >= before + 1; }, 30s));
}

}  // namespace
}  // namespace tarvix::dialog
