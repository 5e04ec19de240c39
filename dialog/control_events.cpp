/*
 * Builds, at compile time, the table that ties a control's event to the dialog method handling it.
 * Rows written by hand come first, followed by generated rows for the zero buttons of the channel
 * pages. FindRoute picks the row for an event, whose plain function pointer leads through a small
 * adapter to CTarvixDlg or to the SpcDialog it holds out. The table is constant, so lookups share
 * no changing state.
 */
#include "dialog/control_events.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "dialog/tarvix_dlg.h"
#include "res/resource_ids.h"

namespace tarvix::dialog {
namespace {

// The method is a template argument, not a stored value, so each instance is an ordinary function
// that fits EventRoute::handle.
template <void (CTarvixDlg::*handler)()>
void Call(CTarvixDlg& dialog, ControlId /*control*/) {
  (dialog.*handler)();
}

// Recovers page and channel position from the control's ids: the page counts from 0, the button
// from 1, so the third button on the second page calls OnZero(1, 3). The id must be in
// kPageZeroButtons, as it is for the generated rows; otherwise the position would be one past the
// last button.
void Zero(CTarvixDlg& dialog, ControlId control) {
  const auto* button = std::find(std::begin(res::kPageZeroButtons), std::end(res::kPageZeroButtons),
                                 control.control);
  dialog.OnZero(control.dialog - res::kFirstPageTemplate,
                static_cast<int>(button - std::begin(res::kPageZeroButtons)) + 1);
}

template <void (SpcDialog::*handler)()>
void CallSpc(CTarvixDlg& dialog, ControlId /*control*/) {
  (dialog.Spc().*handler)();
}

// Ids are unique only within a template: kOkCommand has one row under Main and another under
// Table, with different handlers.
constexpr ControlId Main(int control) {
  return {res::kMainTemplate, control};
}

constexpr ControlId Spc(int control) {
  return {res::kSpcTemplate, control};
}

constexpr ControlId Table(int control) {
  return {res::kLimitsTableTemplate, control};
}

// The SPC dialog has no rows for OK and Cancel, so the front end ends it by itself with that
// result.
constexpr EventRoute kMainRoutes[] = {
    {Main(res::kConnectButton), EventKind::kAction, Call<&CTarvixDlg::OnConnect>},
    {Main(res::kSwitchButton), EventKind::kAction, Call<&CTarvixDlg::OnSwitchDisplay>},
    {Main(res::kIntervalButton), EventKind::kAction, Call<&CTarvixDlg::OnSetRecordInterval>},
    {Main(res::kLimitsButton), EventKind::kAction, Call<&CTarvixDlg::OnSetLimits>},
    {Main(res::kRecordButton), EventKind::kAction, Call<&CTarvixDlg::ToggleRecording>},
    {Main(res::kRecordFolderButton), EventKind::kAction, Call<&CTarvixDlg::OnChooseRecordFolder>},
    {Main(res::kChangeBaudButton), EventKind::kAction, Call<&CTarvixDlg::ChangeBaudRate>},
    {Main(res::kChangeParityButton), EventKind::kAction, Call<&CTarvixDlg::ChangeParity>},
    {Main(res::kChangeAddressButton), EventKind::kAction, Call<&CTarvixDlg::ChangeAddress>},
    // The measure button's key presses it too.
    {Main(res::kMeasureButton), EventKind::kAction, Call<&CTarvixDlg::OnMeasure>},
    {Main(res::kResetPartsButton), EventKind::kAction, Call<&CTarvixDlg::OnResetParts>},
    {Main(res::kTriggerBox), EventKind::kSelectionChange, Call<&CTarvixDlg::OnTriggerChange>},
    // Enter and Esc: the dialog's OK and Cancel commands.
    {Main(res::kOkCommand), EventKind::kAction, Call<&CTarvixDlg::OnOK>},
    {Main(res::kCancelCommand), EventKind::kAction, Call<&CTarvixDlg::OnCancel>},
    // A choice from the list only: typing into the box is no selection change.
    {Main(res::kPrecisionBox), EventKind::kSelectionChange, Call<&CTarvixDlg::OnPrecisionChange>},
    {Main(res::kTabControl), EventKind::kSelectionChange, Call<&CTarvixDlg::OnTabSelChange>},
    {Main(res::kSpcButton), EventKind::kAction, Call<&CTarvixDlg::OnSpc>},
    {Spc(res::kSpcChannelBox), EventKind::kSelectionChange, CallSpc<&SpcDialog::OnChoiceChange>},
    {Spc(res::kSpcSubgroupBox), EventKind::kSelectionChange, CallSpc<&SpcDialog::OnChoiceChange>},
    {Spc(res::kSpcOpenButton), EventKind::kAction, CallSpc<&SpcDialog::OnOpen>},
    {Spc(res::kSpcSaveButton), EventKind::kAction, CallSpc<&SpcDialog::OnSave>},
    {Main(res::kTrendScaleBox), EventKind::kSelectionChange, Call<&CTarvixDlg::OnTrendScaleChange>},
    {Main(res::kLimitsTableButton), EventKind::kAction, Call<&CTarvixDlg::OnLimitsTable>},
    // The limits table's OK checks every cell first; its Cancel is the view's own.
    {Table(res::kOkCommand), EventKind::kAction, Call<&CTarvixDlg::OnLimitsTableOk>},
    {Table(res::kTableLoadButton), EventKind::kAction, Call<&CTarvixDlg::OnLoadLimits>},
    {Table(res::kTableSaveButton), EventKind::kAction, Call<&CTarvixDlg::OnSaveLimits>},
};

constexpr std::size_t kZeroRoutes = std::size(res::kPageZeroButtons) * kPageCount;

// The array size and the two loops must agree: a row too many stops the compilation, while one too
// few would leave an empty row with a null handler.
constexpr auto kRoutes = [] {
  std::array<EventRoute, std::size(kMainRoutes) + kZeroRoutes> routes{};
  std::size_t at = 0;
  for (const EventRoute& route : kMainRoutes) routes[at++] = route;
  for (int page = 0; page < kPageCount; ++page) {
    for (int button : res::kPageZeroButtons) {
      routes[at++] = {{res::kFirstPageTemplate + page, button}, EventKind::kAction, Zero};
    }
  }
  return routes;
}();

}  // namespace

// The span views a static array, so it stays valid for the whole run.
std::span<const EventRoute> WindowEvents() {
  return kRoutes;
}

// Both control and kind must match, and the first such row wins. The result points into the
// caller's routes, so it lives only as long as they do.
const EventRoute* FindRoute(std::span<const EventRoute> routes, ControlId control, EventKind kind) {
  for (const EventRoute& route : routes) {
    if (route.control == control && route.kind == kind) return &route;
  }
  return nullptr;
}

}  // namespace tarvix::dialog
