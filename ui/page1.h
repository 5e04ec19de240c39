// One channel page: ten value boxes with their zero buttons. All six pages are this class,
// differing in template and pageIndex.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>

class QLineEdit;
class QPushButton;

namespace tarvix {

class CTarvixDlg;
struct SharedPort;

class Page1 : public QWidget {
  Q_OBJECT
 public:
  // Builds the page from template `templateId` (132 to 137) as a hidden child of `parent`.
  Page1(int templateId, QWidget* parent);

  // Writes `value` as "%f" into the box of `channel` (1-based): remainder 1 to 9 picks
  // box 1 to 9, remainder 0 box 10, a negative remainder nothing. UI thread.
  void ShowChannelValue(int channel, float value);
  // Zero button of row 1 to 10: zeroes channel 10 * pageIndex + row through the page's port.
  void OnZero(int row);

  QLineEdit* ValueEdit(int row) const { return valueEdits_[static_cast<std::size_t>(row - 1)]; }
  QPushButton* ZeroButton(int row) const { return zeroButtons_[static_cast<std::size_t>(row - 1)]; }

  int pageIndex = 0;
  CTarvixDlg* mainWindow = nullptr;
  // Copies handed over by the main window on connect; none (and address 0) before.
  SharedPort* port = nullptr;
  uint8_t busAddress = 0;

 private:
  std::array<QLineEdit*, 10> valueEdits_{};
  std::array<QPushButton*, 10> zeroButtons_{};
};

}  // namespace tarvix
