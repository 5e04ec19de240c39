/*
 * Fills the about box from its template and ties the OK button to accept(), which ends the modal
 * loop.
 */
#include "ui/about_dlg.h"

#include <QPushButton>

#include "res/templates.h"
#include "ui/dialog_template.h"

namespace tarvix {

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
  const res::DialogTemplate* dialog = res::FindDialogTemplate(res::kAboutTemplate);
  const auto controls = BuildFromTemplate(*dialog, this);
  setFixedSize(size());  // a modal frame, not resizable
  setWindowIcon(ImageIcon(res::kMainIcon));
  // The cast is unchecked, so the template must define this id as a push button.
  auto* ok = static_cast<QPushButton*>(controls.at(res::kOkCommand));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  ok->setFocus();
}

}  // namespace tarvix
