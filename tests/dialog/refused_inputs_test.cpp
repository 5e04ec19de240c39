// Every refused input changes nothing: a table of texts for each edit box and the port box,
// each typed and its button pressed after a channel, limits and an address were set. The view
// suites keep one row per box; the rule lives here.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dialog/tarvix_dlg.h"
#include "fake_controls.h"
#include "res/resource_ids.h"

namespace tarvix::dialog {
namespace {

using testing::FakeControls;
using testing::Main;

struct Refused {
  std::string name;
  int edit;
  std::string text;
  int button;
  std::string message;
};

std::vector<Refused> RefusedInputs() {
  const std::string channel = "编号1~60";
  const std::string interval = "间隔时间1s~360000000ms";
  const std::string limit = "间隔需要在500mm~-500mm内";
  // A refused address ends the connect: nothing is opened, not even at address 0.
  const std::string address = "address in 1~255";
  const std::string newAddress = "address should be in 1~254";
  const std::string port = "连接失败";
  const std::string longDigits = "1" + std::string(3000, '0');
  const std::string longLetters(3000, 'x');
  std::vector<Refused> rows;
  struct Box {
    const char* name;
    int edit;
    int button;
    std::string message;
  };
  // Every integer box refuses what reads as no number (0 is out of every range), and numbers
  // that would wrap into range if the reading were not saturated.
  for (const Box& box :
       {Box{"channel", res::kChannelEdit, res::kSwitchButton, channel},
        Box{"interval", res::kIntervalEdit, res::kIntervalButton, interval},
        Box{"address", res::kAddressEdit, res::kConnectButton, address},
        Box{"new_address", res::kNewAddressEdit, res::kChangeAddressButton, newAddress}}) {
    for (const auto& [what, text] : std::vector<std::pair<const char*, std::string>>{
             {"empty", ""},
             {"blanks", "   "},
             {"sign_only", "-"},
             {"two_signs", "+-5"},
             {"letters", "abc"},
             {"very_long_digits", longDigits},
             {"very_long_letters", longLetters},
             {"huge", "99999999999999999999"},
             {"huge_negative", "-99999999999999999999"},
             {"non_ascii", "十二"},
             {"non_ascii_first", "号12"}}) {
      rows.push_back({std::string(box.name) + "_" + what, box.edit, text, box.button, box.message});
    }
  }
  const auto add = [&](const char* name, int edit, const std::string& text, int button,
                       const std::string& message) {
    rows.push_back({name, edit, text, button, message});
  };
  add("channel_0", res::kChannelEdit, "0", res::kSwitchButton, channel);
  add("channel_61", res::kChannelEdit, "61", res::kSwitchButton, channel);
  add("channel_negative", res::kChannelEdit, "-1", res::kSwitchButton, channel);
  add("channel_2_32_plus_2", res::kChannelEdit, "4294967298", res::kSwitchButton, channel);
  add("interval_0", res::kIntervalEdit, "0", res::kIntervalButton, interval);
  add("interval_one_too_many", res::kIntervalEdit, "360000001", res::kIntervalButton, interval);
  add("interval_2_32_plus_1", res::kIntervalEdit, "4294967297", res::kIntervalButton, interval);
  add("interval_negative", res::kIntervalEdit, "-200", res::kIntervalButton, interval);
  add("address_256", res::kAddressEdit, "256", res::kConnectButton, address);
  add("address_256_plus_12", res::kAddressEdit, "268", res::kConnectButton, address);
  add("address_2_32_plus_12", res::kAddressEdit, "4294967308", res::kConnectButton, address);
  add("address_negative", res::kAddressEdit, "-128", res::kConnectButton, address);
  add("new_address_0", res::kNewAddressEdit, "0", res::kChangeAddressButton, newAddress);
  add("new_address_255", res::kNewAddressEdit, "255", res::kChangeAddressButton, newAddress);
  add("new_address_256_plus_12", res::kNewAddressEdit, "268", res::kChangeAddressButton,
      newAddress);
  add("new_address_2_32_plus_12", res::kNewAddressEdit, "4294967308", res::kChangeAddressButton,
      newAddress);
  add("new_address_negative", res::kNewAddressEdit, "-12", res::kChangeAddressButton, newAddress);
  // No port of that name: the connect says so.
  for (const auto& [what, text] :
       std::vector<std::pair<const char*, std::string>>{{"empty", ""},
                                                        {"blanks", "   "},
                                                        {"sign_only", "-"},
                                                        {"letters", "abc"},
                                                        {"huge_number", "99999999999999999999"},
                                                        {"very_long", "/tmp/" + longLetters},
                                                        {"non_ascii", "/dev/串口0"}}) {
    rows.push_back({std::string("port_") + what, res::kPortBox, text, res::kConnectButton, port});
  }
  // A decimal reading has no "no number": only what lies outside the range is refused.
  add("upper_500_5", res::kUpperLimitEdit, "500.5", res::kLimitsButton, limit);
  add("upper_minus_500_01", res::kUpperLimitEdit, "-500.01", res::kLimitsButton, limit);
  add("upper_1e3", res::kUpperLimitEdit, "1e3", res::kLimitsButton, limit);
  add("upper_overflow", res::kUpperLimitEdit, "1e999", res::kLimitsButton, limit);
  add("upper_very_long_digits", res::kUpperLimitEdit, longDigits, res::kLimitsButton, limit);
  add("upper_huge_negative", res::kUpperLimitEdit, "-99999999999999999999", res::kLimitsButton,
      limit);
  add("lower_501", res::kLowerLimitEdit, "501", res::kLimitsButton, limit);
  add("lower_overflow", res::kLowerLimitEdit, "-1e999", res::kLimitsButton, limit);
  add("lower_600_then_non_ascii", res::kLowerLimitEdit, "600毫米", res::kLimitsButton, limit);
  return rows;
}

class RefusedInputTest : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedInputTest, ChangesNothing) {
  const Refused& refused = GetParam();
  FakeControls controls;  // no serial ports: a connect fails at once
  CTarvixDlg dialog(controls, Options{});
  ASSERT_TRUE(dialog.OnInitDialog());
  const auto press = [&](int button) {
    ASSERT_TRUE(dialog.OnControlEvent(Main(button), EventKind::kAction));
  };
  // Channel 5, limits 1/-1 and address 77 set first, so that "unchanged" is not just "zero".
  // The port box is empty, so the connect fails; it still stores the address.
  controls[Main(res::kChannelEdit)].text = "5";
  press(res::kSwitchButton);
  controls[Main(res::kUpperLimitEdit)].text = "1";
  controls[Main(res::kLowerLimitEdit)].text = "-1";
  press(res::kLimitsButton);
  controls[Main(res::kAddressEdit)].text = "77";
  press(res::kConnectButton);
  ASSERT_EQ(controls.messages.size(), 1u);
  ASSERT_EQ(controls.messages[0].text, "连接失败");
  controls.messages.clear();

  controls[Main(refused.edit)].text = refused.text;
  press(refused.button);
  ASSERT_EQ(controls.messages.size(), 1u);
  EXPECT_EQ(controls.messages[0].text, refused.message);
  // The connect's own messages carry its caption, the others the application's name.
  EXPECT_EQ(controls.messages[0].caption, refused.message == "连接失败" ? "连接提示" : "");
  const MonitorState& state = dialog.State();
  EXPECT_EQ(state.selectedChannel.load(), 4);
  EXPECT_EQ(state.recordIntervalMs.load(), 200);
  EXPECT_EQ(state.limits.Channel(4).upper, 1.0f);
  EXPECT_EQ(state.limits.Channel(4).lower, -1.0f);
  EXPECT_EQ(state.busAddress.load(), uint8_t{77});
  if (refused.edit != res::kAddressEdit) {
    EXPECT_EQ(controls[Main(res::kAddressEdit)].text, "77");
  }
  EXPECT_FALSE(state.link.Connected());
  EXPECT_EQ(state.pollingEnabled.load(), uint8_t{0});
  EXPECT_EQ(state.port.port, nullptr);
  for (int k = 0; k < kPageCount; ++k) EXPECT_EQ(dialog.Page(k).busAddress, uint8_t{0});
  EXPECT_FALSE(controls.waitCursor);
  dialog.Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Boxes, RefusedInputTest, ::testing::ValuesIn(RefusedInputs()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tarvix::dialog
