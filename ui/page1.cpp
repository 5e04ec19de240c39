/*
 * Builds a channel page from its template, storing row 1's box and button at index 0.
 */
#include "ui/page1.h"

#include <QLineEdit>
#include <QPushButton>

#include "ui/dialog_template.h"

namespace tarvix {

Page1::Page1(int templateId, QWidget* parent) : QWidget(parent) {
  controls_ = BuildFromTemplate(*res::FindDialogTemplate(templateId), this);
  for (std::size_t j = 0; j < 10; ++j) {
    valueEdits_[j] = static_cast<QLineEdit*>(controls_.at(res::kPageValueEdits[j]));
    zeroButtons_[j] = static_cast<QPushButton*>(controls_.at(res::kPageZeroButtons[j]));
  }
  // An explicit hide keeps the page hidden when its parent is shown.
  hide();
}

}  // namespace tarvix
