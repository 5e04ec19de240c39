// One channel page's window: ten value boxes with their zero buttons, built from template 132
// to 137. What the page does is the logic's (dialog/page1.h); this is its view.
#pragma once

#include <QFont>
#include <QWidget>
#include <array>
#include <map>

class QLineEdit;
class QPushButton;

namespace tarvix::qt {

// The font of a box that shows readings: its digits, sign and decimal point are drawn without
// text shaping, which in the window's fonts draws the same pixels and was most of the cost of
// each new value. A text in a script that needs shaping (Arabic, say) still gets it.
QFont ValuesFont(QFont font);

class PageWindow : public QWidget {
  Q_OBJECT
 public:
  // Builds the page from template `templateId` as a hidden child of `parent`.
  PageWindow(int templateId, QWidget* parent);

  QLineEdit* ValueEdit(int row) const { return valueEdits_[static_cast<std::size_t>(row - 1)]; }
  QPushButton* ZeroButton(int row) const { return zeroButtons_[static_cast<std::size_t>(row - 1)]; }
  // The page's controls by id.
  const std::map<int, QWidget*>& Controls() const { return controls_; }

 private:
  std::map<int, QWidget*> controls_;
  std::array<QLineEdit*, 10> valueEdits_{};
  std::array<QPushButton*, 10> zeroButtons_{};
};

}  // namespace tarvix::qt
