// The about box, template 100: modal, closed by its "确定" button.
#pragma once

#include <QDialog>

namespace tarvix::qt {

class AboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit AboutBox(QWidget* parent = nullptr);
};

}  // namespace tarvix::qt
