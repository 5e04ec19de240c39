/*
 * Maps channels to a page's value boxes and carries out its zero buttons, reporting each outcome
 * to the main window.
 */
#include "dialog/page1.h"

#include "dialog/tarvix_dlg.h"
#include "dialog/wait_cursor.h"
#include "hub/transactions.h"
#include "monitor/text_format.h"
#include "res/resource_ids.h"

namespace tarvix::dialog {

std::optional<ControlId> Page1::BoxOf(int channel) const {
  // Channel 13 leaves 3 and takes entry 2, the third box; channel 20 leaves 0 and takes entry 9,
  // the tenth.
  const int r = channel % kChannelsPerPage;
  if (r < 0) return std::nullopt;
  return ControlId{templateId_, res::kPageValueEdits[r == 0 ? 9 : r - 1]};
}

void Page1::ShowChannelValue(int channel, float value) {
  if (const std::optional<ControlId> box = BoxOf(channel)) {
    controls_.SetText(*box, FormatFixed6(value));
  }
}

void Page1::OnZero(int row) {
  const int channel = kChannelsPerPage * pageIndex + row;
  if (mainWindow == nullptr) return;
  // Before the first good connect the page has no port: nothing goes to the hub.
  if (port == nullptr) {
    mainWindow->ZeroCompleted(channel, Outcome::kNotConnected);
    return;
  }
  Outcome outcome;
  {
    // Scoped so that the wait cursor ends before ZeroCompleted runs.
    WaitCursor wait(controls_);
    outcome = ZeroChannel(channel, *port, busAddress, mainWindow->State());
  }
  mainWindow->ZeroCompleted(channel, outcome);
}

}  // namespace tarvix::dialog
