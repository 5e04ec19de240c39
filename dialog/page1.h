// One channel page: ten value boxes with their zero buttons. All six pages are this class,
// differing in template (132 to 137) and pageIndex. UI thread.
#pragma once

#include <cstdint>
#include <optional>

#include "dialog/dialog_controls.h"

namespace tarvix {
struct SharedPort;
}

namespace tarvix::dialog {

class CTarvixDlg;

class Page1 {
 public:
  Page1(DialogControls& controls, int templateId) : controls_(controls), templateId_(templateId) {}

  // The box of `channel` (1-based): remainder 1 to 9 picks box 1 to 9, remainder 0 box 10, a
  // negative remainder none.
  std::optional<ControlId> BoxOf(int channel) const;
  // Writes `value` as "%f" into the box of `channel`; nothing for a channel without a box.
  void ShowChannelValue(int channel, float value);
  // Zero button of row 1 to 10: zeroes channel 10 * pageIndex + row through the page's port,
  // and tells the main window how it went.
  void OnZero(int row);

  int TemplateId() const { return templateId_; }

  int pageIndex = 0;
  CTarvixDlg* mainWindow = nullptr;
  // Copies handed over by the main window on connect; none (and address 0) before.
  SharedPort* port = nullptr;
  uint8_t busAddress = 0;

 private:
  DialogControls& controls_;
  int templateId_;
};

}  // namespace tarvix::dialog
