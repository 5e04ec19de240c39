/*
 * Turns a channel list into one flag per page and sends the tab control the differences.
 */
#include "dialog/tab_marks.h"

namespace tarvix::dialog {

void TabMarks::Show(std::span<const int> channels) {
  std::array<bool, kPageCount> marked{};
  for (const int channel : channels) {
    const int page = (channel - 1) / kChannelsPerPage;
    if (page >= 0 && page < kPageCount) marked[static_cast<std::size_t>(page)] = true;
  }
  for (std::size_t page = 0; page < marked.size(); ++page) {
    if (marked[page] == marked_[page]) continue;
    controls_.MarkTab(tabs_, static_cast<int>(page), marked[page]);
    // Must follow each MarkTab, or the next call compares with outdated marks.
    marked_[page] = marked[page];
  }
}

}  // namespace tarvix::dialog
