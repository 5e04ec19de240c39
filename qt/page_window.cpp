/*
 * Builds a channel page from its template and keeps its boxes and buttons by row, starting hidden.
 */
#include "qt/page_window.h"

#include <QLineEdit>
#include <QPushButton>

#include "qt/dialog_template.h"

namespace tarvix::qt {

QFont ValuesFont(QFont font) {
  font.setStyleStrategy(QFont::PreferNoShaping);
  return font;
}

PageWindow::PageWindow(int templateId, QWidget* parent) : QWidget(parent) {
  controls_ = BuildFromTemplate(*res::FindDialogTemplate(templateId), this);
  // The casts are unchecked: the template must have a line edit and a push button under these ids,
  // and at() throws if one is absent.
  for (std::size_t j = 0; j < 10; ++j) {
    valueEdits_[j] = static_cast<QLineEdit*>(controls_.at(res::kPageValueEdits[j]));
    zeroButtons_[j] = static_cast<QPushButton*>(controls_.at(res::kPageZeroButtons[j]));
    valueEdits_[j]->setFont(ValuesFont(valueEdits_[j]->font()));
  }
  hide();
}

}  // namespace tarvix::qt
