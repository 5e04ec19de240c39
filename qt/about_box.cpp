/*
 * Fills the about box from its dialog template and closes it through the template's OK button.
 */
#include "qt/about_box.h"

#include <QPushButton>

#include "qt/dialog_template.h"
#include "res/templates.h"

namespace tarvix::qt {

AboutBox::AboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
  const res::DialogTemplate* dialog = res::FindDialogTemplate(res::kAboutTemplate);
  const auto controls = BuildFromTemplate(*dialog, this);
  // Must follow BuildFromTemplate, which resizes the window to the template's size.
  setFixedSize(size());  // a modal frame, not resizable
  setWindowIcon(ImageIcon(res::kMainIcon));
  // The template must hold a push button under this id: at() throws when the id is missing, and
  // the cast is unchecked.
  auto* ok = static_cast<QPushButton*>(controls.at(res::kOkCommand));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  ok->setFocus();
}

}  // namespace tarvix::qt
