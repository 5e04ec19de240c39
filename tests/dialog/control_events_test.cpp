// The events' table: each row names a control the templates build, of a kind that sends that
// event, and runs its handler; a control of a template the table does not know runs nothing;
// and a new button needs no more than its template line and a row.
#include <gtest/gtest.h>

#include <vector>

#include "dialog/control_events.h"
#include "dialog/tarvix_dlg.h"
#include "fake_controls.h"
#include "res/resource_ids.h"
#include "res/templates.h"

namespace tarvix::dialog {
namespace {

using testing::FakeControls;

bool SendsEvent(res::ControlKind control, EventKind event) {
  switch (control) {
    case res::ControlKind::kPushButton:
    case res::ControlKind::kDefPushButton:
      return event == EventKind::kAction;
    case res::ControlKind::kComboBox:
    case res::ControlKind::kTabControl:
      return event == EventKind::kSelectionChange;
    default:
      return false;
  }
}

TEST(ControlEvents, EveryRowNamesATemplateControlThatSendsItsEvent) {
  int rows = 0;
  for (const EventRoute& route : WindowEvents()) {
    SCOPED_TRACE(std::to_string(route.control.dialog) + "/" +
                 std::to_string(route.control.control));
    ASSERT_NE(route.handle, nullptr);
    ++rows;
    // The main window's own OK and Cancel commands (Enter, Esc) are no control of its template;
    // a modal dialog's are its buttons.
    if (route.control.dialog == res::kMainTemplate &&
        (route.control.control == res::kOkCommand ||
         route.control.control == res::kCancelCommand)) {
      continue;
    }
    const res::DialogTemplate* dialog = res::FindDialogTemplate(route.control.dialog);
    ASSERT_NE(dialog, nullptr);
    const res::ControlTemplate* control = res::FindControl(*dialog, route.control.control);
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(SendsEvent(control->kind, route.kind));
    // One row per event: a second would never run.
    EXPECT_EQ(FindRoute(WindowEvents(), route.control, route.kind), &route);
  }
  // Nine buttons, OK, Cancel, the precision and trend scale lists, the tabs and sixty zero
  // buttons; the measure and reset buttons and the trigger list; "SPC..." and the SPC dialog's
  // two lists and two buttons; the limits table's button, and its OK, load and save.
  EXPECT_EQ(rows, 14 + 60 + 3 + 5 + 4);
}

class ControlEventsTest : public ::testing::Test {
 protected:
  void SetUp() override { controls_.serialPorts = {"ttyS0"}; }
  FakeControls controls_;
};

TEST_F(ControlEventsTest, RowsRunTheirHandlers) {
  CTarvixDlg dialog(controls_, Options{});
  ASSERT_TRUE(dialog.OnInitDialog());
  const ControlId precision{res::kMainTemplate, res::kPrecisionBox};
  controls_[precision].selection = 1;
  // The precision list's choice is a selection change, not an action.
  EXPECT_FALSE(dialog.OnControlEvent(precision, EventKind::kAction));
  EXPECT_EQ(dialog.State().scale.load(), kDefaultScale);
  EXPECT_TRUE(dialog.OnControlEvent(precision, EventKind::kSelectionChange));
  EXPECT_EQ(dialog.State().scale.load(), kFineScale);

  const ControlId tabs{res::kMainTemplate, res::kTabControl};
  controls_[tabs].selection = 4;
  EXPECT_TRUE(dialog.OnControlEvent(tabs, EventKind::kSelectionChange));
  EXPECT_TRUE(controls_.dialogsShown[res::kFirstPageTemplate + 4]);
  EXPECT_FALSE(controls_.dialogsShown[res::kFirstPageTemplate]);

  // Page 4's seventh zero button zeroes channel 47: before a connect it says so.
  EXPECT_TRUE(dialog.OnControlEvent({res::kFirstPageTemplate + 4, res::kPageZeroButtons[6]},
                                    EventKind::kAction));
  const ControlId statusLine{res::kMainTemplate, res::kStatusLine};
  EXPECT_NE(controls_[statusLine].text.find("通道 47"), std::string::npos);

  controls_[{res::kMainTemplate, res::kAddressEdit}].text = "0";
  EXPECT_TRUE(dialog.OnControlEvent({res::kMainTemplate, res::kConnectButton}, EventKind::kAction));
  ASSERT_EQ(controls_.messages.size(), 1u);
  EXPECT_EQ(controls_.messages[0].text, "address in 1~255");

  EXPECT_TRUE(dialog.OnControlEvent({res::kMainTemplate, res::kCancelCommand}, EventKind::kAction));
  EXPECT_EQ(controls_.ended, kCancelResult);
}

TEST_F(ControlEventsTest, ControlsWithoutARowDoNothing) {
  CTarvixDlg dialog(controls_, Options{});
  ASSERT_TRUE(dialog.OnInitDialog());
  // The port list's choice, an edit box, a label's id, the about box's OK: no rows.
  EXPECT_FALSE(
      dialog.OnControlEvent({res::kMainTemplate, res::kPortBox}, EventKind::kSelectionChange));
  EXPECT_FALSE(dialog.OnControlEvent({res::kMainTemplate, res::kChannelEdit}, EventKind::kAction));
  EXPECT_FALSE(dialog.OnControlEvent({res::kAboutTemplate, res::kOkCommand}, EventKind::kAction));
  EXPECT_TRUE(controls_.messages.empty());
  EXPECT_EQ(controls_.ended, 0);
}

// A template with one more button, as a later issue adds one: its row in the table is all it
// takes for the button's event to reach its handler.
constexpr int kFakeTemplate = 900;
constexpr int kExtraButton = 1100;
constexpr res::ControlTemplate kFakeControls[] = {
    {kExtraButton, res::ControlKind::kPushButton, "新按钮", 10, 10, 40, 14, res::kTabStop},
};
constexpr res::DialogTemplate kFake = {kFakeTemplate,  "",          100,          40, 9,
                                       "MS Shell Dlg", res::kChild, kFakeControls};

int extraPresses = 0;

TEST_F(ControlEventsTest, ANewButtonIsATemplateLineAndARow) {
  std::vector<EventRoute> routes(WindowEvents().begin(), WindowEvents().end());
  routes.push_back({{kFakeTemplate, kExtraButton},
                    EventKind::kAction,
                    [](CTarvixDlg& dialog, ControlId control) {
                      ++extraPresses;
                      EXPECT_EQ(control.control, kExtraButton);
                      dialog.OnStatusTimer();
                    }});
  CTarvixDlg dialog(controls_, Options{}, routes);
  ASSERT_TRUE(dialog.OnInitDialog());
  // A front end forwards each button of each template it built, as it finds it there.
  extraPresses = 0;
  for (const res::ControlTemplate& control : kFake.controls) {
    ASSERT_TRUE(SendsEvent(control.kind, EventKind::kAction));
    EXPECT_TRUE(dialog.OnControlEvent({kFake.id, control.id}, EventKind::kAction));
  }
  EXPECT_EQ(extraPresses, 1);
  // The table's own rows still run.
  controls_[{res::kMainTemplate, res::kChannelEdit}].text = "61";
  EXPECT_TRUE(dialog.OnControlEvent({res::kMainTemplate, res::kSwitchButton}, EventKind::kAction));
  ASSERT_EQ(controls_.messages.size(), 1u);
  EXPECT_EQ(controls_.messages[0].text, "编号1~60");
  EXPECT_EQ(extraPresses, 1);
}

}  // namespace
}  // namespace tarvix::dialog
