#include "qt/page_window.h"

#include <QLineEdit>
#include <QPushButton>

#include "qt/dialog_template.h"

namespace tarvix::qt {

void ShowValuesUnshaped(QWidget* box) {
  QFont font = box->font();
  font.setStyleStrategy(QFont::PreferNoShaping);
  box->setFont(font);
}

PageWindow::PageWindow(int templateId, QWidget* parent) : QWidget(parent) {
  controls_ = BuildFromTemplate(*res::FindDialogTemplate(templateId), this);
  for (std::size_t j = 0; j < 10; ++j) {
    valueEdits_[j] = static_cast<QLineEdit*>(controls_.at(res::kPageValueEdits[j]));
    zeroButtons_[j] = static_cast<QPushButton*>(controls_.at(res::kPageZeroButtons[j]));
    ShowValuesUnshaped(valueEdits_[j]);
  }
  hide();
}

}  // namespace tarvix::qt
