// The window's rules against a front end in memory: start-up, refusals, how each reading is
// drawn after each kind of poll, the status line's words, the coalescing of cycles, closing.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "dialog/status_line.h"
#include "dialog/tarvix_dlg.h"
#include "dialog/text_number.h"
#include "fake_controls.h"
#include "res/resource_ids.h"
#ifndef _WIN32
#include "comma_locale.h"
#endif

namespace tarvix::dialog {
namespace {

using testing::Box;
using testing::FakeControl;
using testing::FakeControls;
using testing::Main;

// The box of channel 1 to 60 on its page.
ControlId PageBox(int channel) {
  const int index = channel - 1;
  return {res::kFirstPageTemplate + index / kChannelsPerPage,
          res::kPageValueEdits[index % kChannelsPerPage]};
}

// A poll as the acquisition thread reports it: channel c reads c / 8 (exact in binary) when
// the poll carried it.
PollCycle Cycle(Outcome outcome, int channels, int selected = 0) {
  PollCycle cycle;
  cycle.readings.outcome = outcome;
  cycle.readings.channels = outcome == Outcome::kGood ? channels : 0;
  for (int c = 1; c <= kChannelCount; ++c) {
    cycle.readings.values[static_cast<std::size_t>(c - 1)] = static_cast<float>(c) / 8.0f;
  }
  cycle.shown = outcome == Outcome::kGood;
  cycle.selectedChannel = selected;
  cycle.sample = cycle.readings.values[static_cast<std::size_t>(selected)];
  return cycle;
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controls_.serialPorts = {"ttyS1", "ttyS0"};
    dialog_ = std::make_unique<CTarvixDlg>(controls_, Options{});
    ASSERT_TRUE(dialog_->OnInitDialog());
  }
  // The worker's report of one poll, and the UI thread's turn.
  void Report(const PollCycle& cycle) {
    dialog_->CycleCompleted(cycle);
    controls_.RunPosted();
  }
  void Press(void (CTarvixDlg::*handler)()) { (dialog_.get()->*handler)(); }

  FakeControls controls_;
  std::unique_ptr<CTarvixDlg> dialog_;
};

// ---- start-up ----

struct StartText {
  int id;
  const char* text;
};

class StartTextTest : public DialogTest, public ::testing::WithParamInterface<StartText> {};

TEST_P(StartTextTest, DefaultTextIsSet) {
  EXPECT_EQ(controls_[Main(GetParam().id)].text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Defaults, StartTextTest,
    ::testing::Values(StartText{res::kChannelEdit, "1"}, StartText{res::kIntervalEdit, "200"},
                      StartText{res::kUpperLimitEdit, "0.000"},
                      StartText{res::kLowerLimitEdit, "0.000"}, StartText{res::kAddressEdit, "128"},
                      StartText{res::kNewAddressEdit, "128"}, StartText{res::kLargeDisplay, ""},
                      StartText{res::kStatusLine, "未连接"}));

TEST_F(DialogTest, StartUpBuildsListsTabsMenuAndChart) {
  const std::vector<std::string> bauds = {"9600", "19200", "38400"};
  const std::vector<std::string> parities = {"None,2停止位", "Odd,1停止位", "Even,1停止位"};
  for (int box : {res::kBaudBox, res::kNewBaudBox}) {
    EXPECT_EQ(controls_[Main(box)].entries, bauds);
    EXPECT_EQ(controls_[Main(box)].selection, 2);
  }
  for (int box : {res::kParityBox, res::kNewParityBox}) {
    EXPECT_EQ(controls_[Main(box)].entries, parities);
    EXPECT_EQ(controls_[Main(box)].selection, 0);
  }
  EXPECT_EQ(controls_[Main(res::kPrecisionBox)].entries,
            (std::vector<std::string>{"千分精度", "万分精度"}));
  EXPECT_EQ(controls_[Main(res::kTabControl)].entries,
            (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
  EXPECT_EQ(controls_[Main(res::kTabControl)].selection, 0);
  for (int k = 0; k < kPageCount; ++k) {
    EXPECT_EQ(controls_.dialogsShown[res::kFirstPageTemplate + k], k == 0);
    EXPECT_EQ(dialog_->Page(k).pageIndex, k);
    EXPECT_EQ(dialog_->Page(k).mainWindow, dialog_.get());
    EXPECT_EQ(dialog_->Page(k).port, nullptr);
  }
  // The system's ports as the front end lists them; the first one chosen.
  EXPECT_EQ(controls_[Main(res::kPortBox)].entries, (std::vector<std::string>{"ttyS1", "ttyS0"}));
  EXPECT_EQ(controls_[Main(res::kPortBox)].selection, 0);
  EXPECT_EQ(controls_.menu, (std::vector<std::pair<int, std::string>>{{16, "关于 Tarvix(&A)..."}}));
  EXPECT_EQ(controls_.icon, 128);
  EXPECT_EQ(controls_[Main(res::kLargeDisplay)].font.face, "Arial");
  EXPECT_EQ(controls_[Main(res::kLargeDisplay)].font.height, 60);
  EXPECT_EQ(controls_[Main(res::kLargeDisplay)].font.weight, 1000);
  EXPECT_EQ(controls_.chart.xMin, -1.0);
  EXPECT_EQ(controls_.chart.xMax, 51.0);
  EXPECT_EQ(controls_.chart.yMin, -25.0);
  EXPECT_EQ(controls_.chart.lineWidth, 5);
  // No reading yet, so no line: not one at 0.
  EXPECT_EQ(controls_.pointHandOvers, 1);
  EXPECT_TRUE(controls_.points.empty());
  EXPECT_FALSE(controls_.waitCursor);
  EXPECT_TRUE(controls_.messages.empty());
}

TEST_F(DialogTest, ExtraPortIsAddedOnceAndChosen) {
  for (const char* extra : {"/tmp/hub", "ttyS0"}) {
    FakeControls controls;
    controls.serialPorts = {"ttyS0", "ttyS1"};
    Options options;
    options.extraPort = extra;
    CTarvixDlg dialog(controls, options);
    dialog.OnInitDialog();
    const FakeControl& box = controls[Main(res::kPortBox)];
    EXPECT_EQ(std::count(box.entries.begin(), box.entries.end(), extra), 1) << extra;
    EXPECT_EQ(box.entries.at(static_cast<std::size_t>(box.selection)), extra);
  }
}

TEST_F(DialogTest, TabSelectionShowsExactlyItsPage) {
  for (int tab : {3, 5, 0}) {
    controls_[Main(res::kTabControl)].selection = tab;
    dialog_->OnTabSelChange();
    for (int k = 0; k < kPageCount; ++k) {
      EXPECT_EQ(controls_.dialogsShown[res::kFirstPageTemplate + k], k == tab) << tab;
    }
  }
  controls_[Main(res::kTabControl)].selection = -1;  // nothing selected: nothing changes
  dialog_->OnTabSelChange();
  EXPECT_TRUE(controls_.dialogsShown[res::kFirstPageTemplate]);
}

TEST_F(DialogTest, AboutCommandOnlyOpensTheAboutBox) {
  dialog_->OnSysCommand(0xF060);  // close: the platform's own
  EXPECT_TRUE(controls_.modals.empty());
  dialog_->OnSysCommand(16 | 0x3);  // low four bits do not count
  EXPECT_EQ(controls_.modals, std::vector<int>{100});
}

// ---- commands ----

struct Entry {
  const char* name;
  int edit;
  const char* text;
  void (CTarvixDlg::*handler)();
  const char* message;  // "" when accepted
};

class EntryTest : public DialogTest, public ::testing::WithParamInterface<Entry> {};

TEST_P(EntryTest, RefusedOrStored) {
  const Entry& entry = GetParam();
  controls_[Main(entry.edit)].text = entry.text;
  Press(entry.handler);
  if (*entry.message == '\0') {
    EXPECT_TRUE(controls_.messages.empty());
  } else {
    EXPECT_EQ(controls_.messages, std::vector<Box>({{entry.message, ""}}));
  }
  EXPECT_FALSE(controls_.waitCursor);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, EntryTest,
    ::testing::Values(
        Entry{"channel_0", res::kChannelEdit, "0", &CTarvixDlg::OnSwitchDisplay, "编号1~60"},
        Entry{"channel_61", res::kChannelEdit, "61", &CTarvixDlg::OnSwitchDisplay, "编号1~60"},
        Entry{"channel_60", res::kChannelEdit, "60", &CTarvixDlg::OnSwitchDisplay, ""},
        Entry{"channel_12abc", res::kChannelEdit, " 12abc", &CTarvixDlg::OnSwitchDisplay, ""},
        Entry{"interval_0", res::kIntervalEdit, "0", &CTarvixDlg::OnSetRecordInterval,
              "间隔时间1s~360000000ms"},
        Entry{"interval_max", res::kIntervalEdit, "360000000", &CTarvixDlg::OnSetRecordInterval,
              ""},
        Entry{"interval_over", res::kIntervalEdit, "360000001", &CTarvixDlg::OnSetRecordInterval,
              "间隔时间1s~360000000ms"},
        Entry{"upper_500_5", res::kUpperLimitEdit, "500.5", &CTarvixDlg::OnSetLimits,
              "间隔需要在500mm~-500mm内"},
        Entry{"upper_no_number", res::kUpperLimitEdit, "abc", &CTarvixDlg::OnSetLimits, ""},
        Entry{"new_address_255", res::kNewAddressEdit, "255", &CTarvixDlg::ChangeAddress,
              "address should be in 1~254"},
        // Not connected: nothing is sent and nothing is said in a box.
        Entry{"new_address_12", res::kNewAddressEdit, "12", &CTarvixDlg::ChangeAddress, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, SwitchSelectsTheChannelAndClearsTheTrend) {
  Report(Cycle(Outcome::kGood, kChannelCount));
  ASSERT_EQ(controls_.points.size(), 1u);
  EXPECT_EQ(controls_.points[0].x, 0.0);
  EXPECT_EQ(controls_.points[0].y, 0.125);
  controls_[Main(res::kChannelEdit)].text = "42";
  dialog_->OnSwitchDisplay();
  EXPECT_EQ(dialog_->State().selectedChannel.load(), 41);
  EXPECT_TRUE(controls_.points.empty());
}

// A sample reported before the switch but not yet drawn belongs to the trend of before, even
// when the same channel is chosen again.
TEST_F(DialogTest, SampleOnItsWayAtTheSwitchIsNeverDrawn) {
  for (const char* channel : {"1", "42"}) {
    SCOPED_TRACE(channel);
    Report(Cycle(Outcome::kGood, kChannelCount));
    ASSERT_FALSE(controls_.points.empty());
    dialog_->CycleCompleted(Cycle(Outcome::kGood, kChannelCount));  // its task not yet run
    controls_[Main(res::kChannelEdit)].text = channel;
    dialog_->OnSwitchDisplay();
    controls_.RunPosted();
    EXPECT_TRUE(controls_.points.empty());
  }
}

// The worker reads the selection as its poll ends and reports a moment later: a switch in
// between must not put the old channel's sample into the new channel's trend.
TEST_F(DialogTest, SampleReadBeforeTheSwitchAndReportedAfterIsNeverDrawn) {
  Report(Cycle(Outcome::kGood, kChannelCount));
  controls_[Main(res::kChannelEdit)].text = "42";
  dialog_->OnSwitchDisplay();
  Report(Cycle(Outcome::kGood, kChannelCount, 0));  // read channel 1 before the switch
  EXPECT_TRUE(controls_.points.empty());
  Report(Cycle(Outcome::kGood, kChannelCount, 41));
  ASSERT_EQ(controls_.points.size(), 1u);
  EXPECT_EQ(controls_.points[0].y, 5.25);
}

struct LimitsEntry {
  const char* name;
  const char* upper;
  const char* lower;
  const char* message;  // "" when the pair is stored
};

class LimitsTest : public DialogTest, public ::testing::WithParamInterface<LimitsEntry> {};

// A pair is stored whole or not at all, and only for the selected channel.
TEST_P(LimitsTest, PairIsStoredWholeOrNotAtAll) {
  const LimitsEntry& entry = GetParam();
  controls_[Main(res::kChannelEdit)].text = "5";
  dialog_->OnSwitchDisplay();
  dialog_->State().limits.SetChannel(4, {2.0f, -2.0f});
  controls_[Main(res::kUpperLimitEdit)].text = entry.upper;
  controls_[Main(res::kLowerLimitEdit)].text = entry.lower;
  dialog_->OnSetLimits();
  const bool stored = *entry.message == '\0';
  if (stored) {
    EXPECT_TRUE(controls_.messages.empty());
  } else {
    EXPECT_EQ(controls_.messages, std::vector<Box>({{entry.message, ""}}));
  }
  EXPECT_EQ(dialog_->State().limits.Channel(4).upper,
            stored ? static_cast<float>(ReadDouble(entry.upper)) : 2.0f);
  EXPECT_EQ(dialog_->State().limits.Channel(4).lower,
            stored ? static_cast<float>(ReadDouble(entry.lower)) : -2.0f);
  EXPECT_EQ(dialog_->State().limits.Channel(0).upper, 0.0f);
  EXPECT_EQ(dialog_->State().limits.Channel(0).lower, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, LimitsTest,
    ::testing::Values(LimitsEntry{"both_good", "1.5", "-0.5mm", ""},
                      LimitsEntry{"equal", "0.5", "0.5", ""},
                      LimitsEntry{"edges", "500", "-500", ""},
                      LimitsEntry{"upper_out", "600", "-0.5", "间隔需要在500mm~-500mm内"},
                      // Checked as typed: as a float it would round to 500.
                      LimitsEntry{"upper_just_out", "500.00001", "0", "间隔需要在500mm~-500mm内"},
                      LimitsEntry{"lower_out", "1", "-500.5", "间隔需要在500mm~-500mm内"},
                      LimitsEntry{"both_out", "1e9", "-1e9", "间隔需要在500mm~-500mm内"},
                      LimitsEntry{"upper_below_lower", "0.5", "1", "上限不能小于下限"},
                      LimitsEntry{"below_after_reading", "-3", "abc", "上限不能小于下限"}),
    [](const auto& info) { return std::string(info.param.name); });

// The boxes show the limits of the channel shown, as they start: "设置上下限" after a switch
// would otherwise store the old channel's pair for the new one.
TEST_F(DialogTest, SwitchShowsTheSelectedChannelsLimits) {
  using Pair = std::pair<std::string, std::string>;
  const auto show = [this](const char* channel) {
    controls_[Main(res::kChannelEdit)].text = channel;
    dialog_->OnSwitchDisplay();
    return Pair(controls_[Main(res::kUpperLimitEdit)].text,
                controls_[Main(res::kLowerLimitEdit)].text);
  };
  show("5");
  controls_[Main(res::kUpperLimitEdit)].text = "1.25";
  controls_[Main(res::kLowerLimitEdit)].text = "-0.5";
  dialog_->OnSetLimits();
  EXPECT_EQ(show("7"), Pair("0.000", "0.000"));
  EXPECT_EQ(show("5"), Pair("1.250", "-0.500"));
  dialog_->State().limits.SetChannel(59, {499.9996f, 0.0f});
  // Not rounded to three decimals: "设置上下限" would store the rounded text.
  EXPECT_EQ(show("60"), Pair("499.9996", "0.000"));
  // A refused channel number leaves the boxes as they were.
  controls_[Main(res::kUpperLimitEdit)].text = "typed";
  show("61");
  EXPECT_EQ(controls_[Main(res::kUpperLimitEdit)].text, "typed");
}

TEST_F(DialogTest, FailedConnectSaysSoInTheBoxAndWhyInTheStatusLine) {
  controls_[Main(res::kPortBox)].text = "/nonexistent/tarvix-hub";
  dialog_->OnConnect();
  EXPECT_EQ(controls_.messages, std::vector<Box>({{"连接失败", "连接提示"}}));
  EXPECT_EQ(controls_[Main(res::kStatusLine)].text, "未连接：端口不存在");
  EXPECT_FALSE(dialog_->State().link.Connected());
  EXPECT_FALSE(controls_.waitCursor);
}

// A network port typed into the port box opens like a serial one, and its faults are named.
TEST_F(DialogTest, FailedNetworkConnectNamesTheNetworksFault) {
  const std::pair<const char*, const char*> cases[] = {
      {"tcp://127.0.0.1", "未连接：网络端口应为 tcp://主机:端口"},
      {"tcp://127.0.0.1:1", "未连接：连接被拒绝"},  // nothing listens on the loopback's port 1
  };
  for (const auto& [name, status] : cases) {
    controls_.messages.clear();
    controls_[Main(res::kPortBox)].text = name;
    dialog_->OnConnect();
    EXPECT_EQ(controls_.messages, std::vector<Box>({{"连接失败", "连接提示"}})) << name;
    EXPECT_EQ(controls_[Main(res::kStatusLine)].text, status) << name;
    EXPECT_FALSE(dialog_->State().link.Connected()) << name;
  }
}

struct RefusedConnect {
  const char* name;
  int control;
  const char* text;  // typed into it: a list then has no entry selected
  std::vector<Box> messages;
  const char* status;
};

class RefusedConnectTest : public DialogTest,
                           public ::testing::WithParamInterface<RefusedConnect> {};

// A choice the checks refuse opens nothing: not the port at a setting nobody chose, not the
// broadcast address in place of a refused one.
TEST_P(RefusedConnectTest, OpensNothing) {
  const RefusedConnect& refused = GetParam();
  // Were the port tried, the status line would say it does not exist.
  controls_[Main(res::kPortBox)].text = "/nonexistent/tarvix-hub";
  FakeControl& control = controls_[Main(refused.control)];
  control.text = refused.text;
  if (!control.entries.empty()) control.selection = -1;
  dialog_->OnConnect();
  EXPECT_EQ(controls_.messages, refused.messages);
  EXPECT_EQ(controls_[Main(res::kStatusLine)].text, refused.status);
  EXPECT_FALSE(dialog_->State().link.Connected());
  EXPECT_EQ(dialog_->State().port.port, nullptr);
  EXPECT_EQ(dialog_->State().busAddress.load(), 0);
  EXPECT_EQ(dialog_->State().baudRate, 0);
  EXPECT_FALSE(controls_.waitCursor);
}

const std::vector<Box> kConnectFailed{{"连接失败", "连接提示"}};
const std::vector<Box> kAddressRefused{{"address in 1~255", ""}};

INSTANTIATE_TEST_SUITE_P(
    Choices, RefusedConnectTest,
    ::testing::Values(
        RefusedConnect{"typed_baud", res::kBaudBox, "4800", kConnectFailed, "未连接：未选择波特率"},
        RefusedConnect{"listed_baud_typed", res::kBaudBox, "9600", kConnectFailed,
                       "未连接：未选择波特率"},
        RefusedConnect{"typed_parity", res::kParityBox, "Mark", kConnectFailed,
                       "未连接：未选择校验位"},
        RefusedConnect{"address_0", res::kAddressEdit, "0", kAddressRefused, "未连接"},
        RefusedConnect{"address_256", res::kAddressEdit, "256", kAddressRefused, "未连接"},
        RefusedConnect{"address_text", res::kAddressEdit, "abc", kAddressRefused, "未连接"}),
    [](const auto& info) { return std::string(info.param.name); });

// The port open now goes on: its boxes stay live, and the status line says why the new
// connect did not happen.
TEST_F(DialogTest, RefusedConnectWhileConnectedKeepsTheLineAndSaysWhy) {
  dialog_->State().link.Opened();  // as after a connect
  Report(Cycle(Outcome::kGood, kChannelCount));
  controls_[Main(res::kBaudBox)].text = "4800";
  controls_[Main(res::kBaudBox)].selection = -1;
  dialog_->OnConnect();
  EXPECT_EQ(controls_.messages, kConnectFailed);
  const std::string status = controls_[Main(res::kStatusLine)].text;
  EXPECT_TRUE(status.ends_with(" | 连接：未选择波特率")) << status;
  EXPECT_TRUE(dialog_->State().link.Connected());
  EXPECT_EQ(controls_[PageBox(3)].look, ValueLook::kLive);
}

// A port name the connect refuses opens nothing, so the line open now keeps the address,
// baud rate and parity it polls at, however the boxes were changed for the refused connect.
class RefusedPortNameTest : public DialogTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RefusedPortNameTest, KeepsTheOpenLinesSettings) {
  MonitorState& state = dialog_->State();
  state.link.Opened();  // as after a connect at 128, 38400, no parity
  state.busAddress = 128;
  state.baudRate = 38400;
  state.paritySelection = 0;
  controls_[Main(res::kPortBox)].text = GetParam();
  controls_[Main(res::kAddressEdit)].text = "12";
  controls_[Main(res::kBaudBox)].selection = 0;
  controls_[Main(res::kParityBox)].selection = 2;
  dialog_->OnConnect();
  EXPECT_EQ(controls_.messages, kConnectFailed);
  EXPECT_EQ(state.busAddress.load(), uint8_t{128});
  EXPECT_EQ(state.baudRate, 38400);
  EXPECT_EQ(state.paritySelection, 0);
  const std::string status = controls_[Main(res::kStatusLine)].text;
  EXPECT_EQ(status.find("9600"), std::string::npos) << status;
}

const std::string kTooLongPortName(PortName::kCapacity + 1, 'x');

INSTANTIATE_TEST_SUITE_P(Names, RefusedPortNameTest,
                         ::testing::Values("", kTooLongPortName.c_str()), [](const auto& info) {
                           return std::string(info.index == 0 ? "empty" : "too_long");
                         });

struct RefusedSetting {
  const char* name;
  int list;
  void (CTarvixDlg::*handler)();
  const char* command;  // the status line's last part
};

class RefusedSettingTest : public DialogTest,
                           public ::testing::WithParamInterface<RefusedSetting> {};

// Text typed into a settings list selects no entry: nothing goes to the hub (no code it does
// not define), the port is not reopened, and the status line says why.
TEST_P(RefusedSettingTest, SendsNothingAndSaysWhy) {
  const RefusedSetting& refused = GetParam();
  dialog_->State().link.Opened();  // as after a connect; no port, so nothing could go out
  dialog_->State().baudRate = 38400;
  controls_[Main(refused.list)].text = "4800";
  controls_[Main(refused.list)].selection = -1;
  Press(refused.handler);
  const std::string status = controls_[Main(res::kStatusLine)].text;
  EXPECT_TRUE(status.ends_with(std::string(" | ") + refused.command)) << status;
  EXPECT_EQ(dialog_->State().port.port, nullptr);
  EXPECT_EQ(dialog_->State().baudRate, 38400);
  EXPECT_EQ(dialog_->State().paritySelection, 0);
  EXPECT_EQ(controls_[Main(res::kBaudBox)].selection, 2);
  EXPECT_EQ(controls_[Main(res::kParityBox)].selection, 0);
  EXPECT_TRUE(controls_.messages.empty());
  EXPECT_FALSE(controls_.waitCursor);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, RefusedSettingTest,
    ::testing::Values(RefusedSetting{"baud", res::kNewBaudBox, &CTarvixDlg::ChangeBaudRate,
                                     "改波特率：未选择波特率，未发送"},
                      RefusedSetting{"parity", res::kNewParityBox, &CTarvixDlg::ChangeParity,
                                     "改校验位：未选择校验位，未发送"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, CommandsBeforeConnectSendNothingAndSaySo) {
  dialog_->ChangeBaudRate();
  EXPECT_EQ(controls_[Main(res::kStatusLine)].text, "未连接 | 改波特率：未连接，未发送");
  dialog_->OnZero(3, 7);
  EXPECT_EQ(controls_[Main(res::kStatusLine)].text, "未连接 | 通道 37 清零：未连接，未发送");
  // The connection's own boxes are as they were.
  EXPECT_EQ(controls_[Main(res::kBaudBox)].selection, 2);
  EXPECT_TRUE(controls_.messages.empty());
}

// ---- how readings are drawn ----

struct Drawing {
  const char* name;
  std::vector<PollCycle> polls;
  int channel;  // the page box looked at
  const char* text;
  ValueLook look;
};

class DrawingTest : public DialogTest, public ::testing::WithParamInterface<Drawing> {};

TEST_P(DrawingTest, BoxShowsWhatTheLatestPollsSay) {
  const Drawing& drawing = GetParam();
  // Channel 7 has limits that 7 / 8 breaks; the others have none.
  dialog_->State().limits.SetChannel(6, {0.5f, -0.5f});
  for (const PollCycle& poll : drawing.polls) Report(poll);
  EXPECT_EQ(controls_[PageBox(drawing.channel)].text, drawing.text);
  EXPECT_EQ(controls_[PageBox(drawing.channel)].look, drawing.look);
}

const PollCycle kAll = Cycle(Outcome::kGood, kChannelCount);
const PollCycle k56 = Cycle(Outcome::kGood, 56);
const PollCycle kSilent = Cycle(Outcome::kTimeout, 0);
const PollCycle kCrc = Cycle(Outcome::kCrcError, 0);

INSTANTIATE_TEST_SUITE_P(
    Readings, DrawingTest,
    ::testing::Values(
        Drawing{"nothing_read_yet", {}, 3, "", ValueLook::kEmpty},
        Drawing{"time_out_before_any_reading", {kSilent}, 3, "", ValueLook::kEmpty},
        Drawing{"live", {kAll}, 3, "0.375000", ValueLook::kLive},
        Drawing{"out_of_limits", {kAll}, 7, "0.875000", ValueLook::kOutOfLimits},
        Drawing{"not_carried", {kAll, k56}, 57, "", ValueLook::kEmpty},
        Drawing{"carried", {k56}, 56, "7.000000", ValueLook::kLive},
        Drawing{"stale_after_time_out", {kAll, kSilent}, 3, "0.375000", ValueLook::kStale},
        Drawing{"stale_after_crc_error", {kAll, kCrc}, 7, "0.875000", ValueLook::kStale},
        Drawing{"live_again", {kAll, kSilent, kAll}, 3, "0.375000", ValueLook::kLive},
        Drawing{"red_again", {kAll, kSilent, kAll}, 7, "0.875000", ValueLook::kOutOfLimits},
        Drawing{"not_carried_stays_empty", {k56, kSilent}, 60, "", ValueLook::kEmpty}),
    [](const auto& info) { return std::string(info.param.name); });

// The status line counts and names the channels of the latest readings outside their limits
// (channel c reads c / 8), and says nothing when none is or when nothing is live.
TEST_F(DialogTest, StatusLineNamesTheChannelsOutOfLimits) {
  const auto limits = [this](int channel, float upper, float lower) {
    dialog_->State().limits.SetChannel(channel - 1, {upper, lower});
  };
  const auto status = [this](const PollCycle& cycle) {
    Report(cycle);
    dialog_->OnStatusTimer();
    return controls_[Main(res::kStatusLine)].text;
  };
  EXPECT_EQ(status(Cycle(Outcome::kGood, kChannelCount)), "未连接");
  limits(3, 0.1f, -0.1f);  // 0.375 above
  limits(5, 1.0f, 0.7f);   // 0.625 below
  limits(7, 1.0f, 0.8f);   // within
  limits(60, 7.5f, 7.5f);  // on its limits: out, as the recorder judges it
  limits(59, 0.0f, 0.0f);  // no limits
  EXPECT_EQ(status(Cycle(Outcome::kGood, kChannelCount)), "未连接 | 超差 3：通道 3, 5, 60");
  // Only the channels the poll carried count.
  EXPECT_EQ(status(Cycle(Outcome::kGood, 4)), "未连接 | 超差 1：通道 3");
  for (int c = 10; c <= 21; ++c) limits(c, -1.0f, -2.0f);
  EXPECT_EQ(status(Cycle(Outcome::kGood, kChannelCount)),
            "未连接 | 超差 15：通道 3, 5, 10, 11, 12, 13, 14, 15, 16, 17, …");
  // A failed poll leaves stale values, none of them live.
  EXPECT_EQ(status(Cycle(Outcome::kTimeout, 0)), "未连接");
}

// While polls are shown, the first one shown after the status line's refresh is due refreshes
// it, drawn with the poll, and each one shown asks the front end's timer to wait.
TEST_F(DialogTest, ShownPollRefreshesTheStatusLineOnceItsRefreshIsDue) {
  dialog_->State().limits.SetChannel(2, {0.1f, -0.1f});  // channel 3 reads 0.375
  const int postponed = controls_.statusTimerPostponed;
  std::this_thread::sleep_for(CTarvixDlg::kStatusRefresh);  // since the refresh at start
  Report(Cycle(Outcome::kGood, kChannelCount));
  EXPECT_EQ(controls_[Main(res::kStatusLine)].text, "未连接 | 超差 1：通道 3");
  EXPECT_EQ(controls_.statusTimerPostponed, postponed + 1);
  Report(Cycle(Outcome::kTimeout, 0));  // a failed poll is shown too, its values grey
  EXPECT_EQ(controls_.statusTimerPostponed, postponed + 2);
}

TEST_F(DialogTest, LargeDisplayFollowsItsChannelsReading) {
  dialog_->State().limits.SetChannel(58, {1.0f, -1.0f});
  const ControlId large = Main(res::kLargeDisplay);
  Report(Cycle(Outcome::kGood, kChannelCount, 58));
  EXPECT_EQ(controls_[large].text, "7.375000");
  EXPECT_EQ(controls_[large].look, ValueLook::kOutOfLimits);
  Report(Cycle(Outcome::kTimeout, 0, 58));
  EXPECT_EQ(controls_[large].text, "7.375000");
  EXPECT_EQ(controls_[large].look, ValueLook::kStale);
  Report(Cycle(Outcome::kGood, 56, 58));  // channel 59 not carried
  EXPECT_EQ(controls_[large].text, "");
  EXPECT_EQ(controls_[large].look, ValueLook::kEmpty);
  Report(Cycle(Outcome::kGood, kChannelCount, 2));
  EXPECT_EQ(controls_[large].text, "0.375000");
  EXPECT_EQ(controls_[large].look, ValueLook::kLive);
}

// A reply that left the selected channel out gives the trend nothing: the table's entry for it
// is no reading.
TEST_F(DialogTest, TrendTakesOnlyReadingsOfTheSelectedChannel) {
  // The chart's points, newest at x = 0.
  const auto at = [this](double x) {
    for (const TrendPoint& point : controls_.points) {
      if (point.x == x) return point.y;
    }
    return -1.0;
  };
  Report(Cycle(Outcome::kGood, kChannelCount, 58));
  ASSERT_EQ(at(0), 7.375);
  for (int i = 0; i < 3; ++i) Report(Cycle(Outcome::kGood, 56, 58));
  EXPECT_EQ(at(0), 7.375);
  EXPECT_EQ(controls_.points.size(), 1u);
}

TEST_F(DialogTest, BusyUiThreadGetsOneTaskWithTheNewestCycleAndEveryTrendSample) {
  std::thread worker([this] {
    for (int i = 1; i <= 80; ++i) {
      PollCycle cycle = Cycle(Outcome::kGood, kChannelCount);
      cycle.readings.values[0] = static_cast<float>(i);
      cycle.sample = static_cast<float>(i);
      dialog_->CycleCompleted(cycle);
    }
  });
  worker.join();
  EXPECT_EQ(controls_.RunPosted(), 1);
  EXPECT_EQ(controls_[PageBox(1)].text, "80.000000");
  // The last 50 samples in order, the newest at x = 0.
  for (const TrendPoint& point : controls_.points) EXPECT_EQ(point.y, 80.0 - point.x);
}

// ---- closing ----

struct Closing {
  const char* name;
  void (CTarvixDlg::*how)();
  bool recording;
  bool answer;
  bool asked;
  int ended;  // 0: the window stays
};

class ClosingTest : public DialogTest, public ::testing::WithParamInterface<Closing> {};

TEST_P(ClosingTest, AsksOnlyWhenAKeyWouldEndARecord) {
  const Closing& closing = GetParam();
  if (closing.recording) dialog_->State().SetRecording(true);
  controls_.answer = closing.answer;
  Press(closing.how);
  EXPECT_EQ(controls_.questions.empty(), !closing.asked);
  if (closing.asked) {
    EXPECT_EQ(controls_.questions, std::vector<Box>({{"正在记录，确定退出吗？", ""}}));
  }
  EXPECT_EQ(controls_.ended, closing.ended);
  EXPECT_EQ(dialog_->State().RunningWorkers(), closing.ended == 0 ? 2 : 0);
  if (closing.ended == 0) {
    EXPECT_EQ(dialog_->State().recording.load(), 1);
  }
  dialog_->State().SetRecording(false);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ClosingTest,
    ::testing::Values(
        Closing{"enter", &CTarvixDlg::OnOK, false, false, false, kOkResult},
        Closing{"esc", &CTarvixDlg::OnCancel, false, false, false, kCancelResult},
        Closing{"enter_recording_yes", &CTarvixDlg::OnOK, true, true, true, kOkResult},
        Closing{"enter_recording_no", &CTarvixDlg::OnOK, true, false, true, 0},
        Closing{"esc_recording_yes", &CTarvixDlg::OnCancel, true, true, true, kCancelResult},
        Closing{"esc_recording_no", &CTarvixDlg::OnCancel, true, false, true, 0},
        Closing{"close_recording", &CTarvixDlg::OnClose, true, false, false, kCancelResult}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the status line's words ----

struct StatusCase {
  const char* name;
  std::function<void(StatusSnapshot&)> set;
  const char* text;
};

class StatusLineTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusLineTest, Words) {
  StatusSnapshot status;
  GetParam().set(status);
  EXPECT_EQ(FormatStatusLine(status), GetParam().text);
#ifndef _WIN32
  // The same on a desktop whose numbers have a decimal comma.
  const tarvix::testing::CommaLocale comma;
  if (comma.Active()) {
    EXPECT_EQ(FormatStatusLine(status), GetParam().text);
  }
#endif
}

// Connected, and the latest poll's outcome, as the window takes them.
void Connected(StatusSnapshot& s, std::optional<Outcome> last) {
  s.link = last ? LinkStateAfter(*last) : LinkState::kOpening;
  s.lastOutcome = last;
  s.port = "ttyUSB0";
  s.baud = 38400;
  s.parity = "None,2停止位";
  s.address = 128;
  s.pollsPerSecond = 9.84;
  s.tally = {120, 3, 1, 2};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusLineTest,
    ::testing::Values(
        StatusCase{"not_connected", [](StatusSnapshot&) {}, "未连接"},
        StatusCase{"open_failed",
                   [](StatusSnapshot& s) { s.notConnectedReason = "端口被其他程序占用"; },
                   "未连接：端口被其他程序占用"},
        StatusCase{"reading", [](StatusSnapshot& s) { Connected(s, Outcome::kGood); },
                   "ttyUSB0 38400 None,2停止位 地址 128：读取中 | 9.8 次/秒 | 正常 120  超时 3  "
                   "校验错误 1  其他 2"},
        StatusCase{"silent",
                   [](StatusSnapshot& s) {
                     Connected(s, Outcome::kTimeout);
                     s.secondsSinceReading = 3.25;
                   },
                   "ttyUSB0 38400 None,2停止位 地址 128：无应答，上次读数 3.2 秒前 | 9.8 次/秒 | "
                   "正常 120  超时 3  校验错误 1  其他 2"},
        StatusCase{"exceptions_from_the_start",
                   [](StatusSnapshot& s) { Connected(s, Outcome::kException); },
                   "ttyUSB0 38400 None,2停止位 地址 128：异常应答，连接后尚无读数 | 9.8 次/秒 | "
                   "正常 120  超时 3  校验错误 1  其他 2"},
        StatusCase{"port_lost", [](StatusSnapshot& s) { Connected(s, Outcome::kNotSent); },
                   "ttyUSB0 38400 None,2停止位 地址 128：端口丢失 | 9.8 次/秒 | 正常 120  超时 "
                   "3  校验错误 1  其他 2"},
        StatusCase{"recording_and_a_command",
                   [](StatusSnapshot& s) {
                     s.recording = true;
                     s.recordFile = "5123.csv";
                     s.rowsWritten = 42;
                     s.lastCommand = ZeroCommandText(37, Outcome::kGood);
                   },
                   "未连接 | 记录 5123.csv：42 行 | 通道 37 已清零"},
        StatusCase{"after_a_record",
                   [](StatusSnapshot& s) {
                     s.recordFile = "/home/操作员/记录/5123.csv";
                     s.rowsWritten = 42;
                   },
                   "未连接 | 上次记录 /home/操作员/记录/5123.csv：42 行"}),
    [](const auto& info) { return std::string(info.param.name); });

struct CommandWords {
  std::string text;
  const char* expected;
};

class CommandWordsTest : public ::testing::TestWithParam<CommandWords> {};

TEST_P(CommandWordsTest, Words) {
  EXPECT_EQ(GetParam().text, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandWordsTest,
    ::testing::Values(
        CommandWords{ZeroCommandText(37, Outcome::kGood), "通道 37 已清零"},
        CommandWords{ZeroCommandText(37, Outcome::kTimeout), "通道 37 清零无应答"},
        CommandWords{ZeroCommandText(5, Outcome::kException), "通道 5 清零：异常应答"},
        CommandWords{ZeroCommandText(60, Outcome::kBadEcho), "通道 60 清零：应答有误"},
        CommandWords{SettingsCommandText("改波特率", "9600", Outcome::kNotSent),
                     "改波特率：端口未连接，未发送"},
        CommandWords{SettingsCommandText("改波特率", "9600", Outcome::kGood),
                     "改波特率 9600：已发送"},
        CommandWords{SettingsCommandText("改地址", "255", Outcome::kOutOfRange),
                     "改地址：超出范围，未发送"}));

}  // namespace
}  // namespace tarvix::dialog
