// A dialog of its own template run modally over the main window: the about box, the limits
// table, SPC. Its OK and Cancel commands go to `command` first, which says whether the logic
// took them; a command nobody took ends the dialog with it.
#pragma once

#include <QDialog>
#include <functional>
#include <map>

#include "qt/dialog_template.h"

namespace tarvix::qt {

class ModalDialog : public QDialog {
  Q_OBJECT
 public:
  ModalDialog(const res::DialogTemplate& dialog, QWidget* parent,
              const CustomFactory& makeCustom = {});

  // The controls with ids, as built.
  const std::map<int, QWidget*>& Controls() const { return controls_; }
  // Gets the OK and Cancel commands; true when it handled one.
  void OnCommand(std::function<bool(int command)> command) { command_ = std::move(command); }

  void accept() override;
  void reject() override;

 private:
  void Command(int command);

  std::map<int, QWidget*> controls_;
  std::function<bool(int)> command_;
};

}  // namespace tarvix::qt
