// The pages' tabs, marked while their page holds a live reading out of limits, so that a red
// box on a page out of sight is seen from any page. UI thread.
#pragma once

#include <array>
#include <span>

#include "dialog/dialog_controls.h"
#include "hub/frames.h"

namespace tarvix::dialog {

class TabMarks {
 public:
  // The tabs of the tab control `tabs`, one per page, all plain.
  TabMarks(DialogControls& controls, ControlId tabs) : controls_(controls), tabs_(tabs) {}

  // Marks the tab of each page that holds one of `channels` (1 to 60) and no other; none
  // leaves every tab plain. Only the tabs whose mark changes are drawn again.
  void Show(std::span<const int> channels);

 private:
  DialogControls& controls_;
  ControlId tabs_;
  std::array<bool, kPageCount> marked_{};
};

}  // namespace tarvix::dialog
