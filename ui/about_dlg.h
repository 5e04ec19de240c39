// The about box, template 100: modal, closed by its "确定" button.
#pragma once

#include <QDialog>

namespace tarvix {

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace tarvix
