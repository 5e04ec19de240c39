/*
 * Builds a dialog from its template and sends both ways of ending it through Command. A click on
 * the OK or Cancel button, Enter, Escape and the title bar's close button all end there, so the
 * handler given to OnCommand can keep the dialog open.
 */
#include "qt/modal_dialog.h"

#include <QPushButton>

#include "dialog/dialog_controls.h"
#include "res/templates.h"

namespace tarvix::qt {

ModalDialog::ModalDialog(const res::DialogTemplate& dialog, QWidget* parent,
                         const CustomFactory& makeCustom)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      controls_(BuildFromTemplate(dialog, this, makeCustom)) {
  if (!(dialog.style & res::kResizable)) setFixedSize(size());
  setWindowIcon(ImageIcon(res::kMainIcon));
  // Buttons of the commands' ids are the commands, as in a Windows dialog.
  for (const int command : {res::kOkCommand, res::kCancelCommand}) {
    const auto button = controls_.find(command);
    if (button == controls_.end()) continue;
    if (auto* push = qobject_cast<QPushButton*>(button->second)) {
      connect(push, &QPushButton::clicked, this, [this, command] { Command(command); });
    }
  }
  // Only the first default button of the template takes the focus.
  for (const res::ControlTemplate& control : dialog.controls) {
    if (control.kind == res::ControlKind::kDefPushButton) {
      controls_.at(control.id)->setFocus();
      break;
    }
  }
}

void ModalDialog::accept() {
  Command(res::kOkCommand);
}

void ModalDialog::reject() {
  Command(res::kCancelCommand);
}

void ModalDialog::Command(int command) {
  if (command_ && command_(command)) return;
  // This must be done, not accept or reject: those are overridden to call Command and would
  // recurse.
  done(command == res::kOkCommand ? dialog::kOkResult : dialog::kCancelResult);
}

}  // namespace tarvix::qt
