#include "ui/page1.h"

#include <QLineEdit>
#include <QPushButton>

#include "hub/frames.h"
#include "hub/transactions.h"
#include "monitor/text_format.h"
#include "ui/dialog_template.h"
#include "ui/tarvix_dlg.h"
#include "ui/wait_cursor.h"

namespace tarvix {

Page1::Page1(int templateId, QWidget* parent) : QWidget(parent) {
  const res::DialogTemplate* dialog = res::FindDialogTemplate(templateId);
  const auto controls = BuildFromTemplate(*dialog, this);
  for (std::size_t j = 0; j < 10; ++j) {
    valueEdits_[j] = static_cast<QLineEdit*>(controls.at(res::kPageValueEdits[j]));
    zeroButtons_[j] = static_cast<QPushButton*>(controls.at(res::kPageZeroButtons[j]));
    const int row = static_cast<int>(j) + 1;
    connect(zeroButtons_[j], &QPushButton::clicked, this, [this, row] { OnZero(row); });
  }
  hide();
}

void Page1::ShowChannelValue(int channel, float value) {
  const int r = channel % kChannelsPerPage;
  if (r < 0) return;
  QLineEdit* edit = valueEdits_[static_cast<std::size_t>(r == 0 ? 9 : r - 1)];
  const QString text = QString::fromStdString(FormatFixed6(value));
  if (edit->text() == text) return;
  edit->setText(text);
  edit->setCursorPosition(0);  // a value too long for its box shows its sign and integer part
}

void Page1::OnZero(int row) {
  // Before the first good connect the page has no port: nothing goes to the hub.
  if (port == nullptr || mainWindow == nullptr) return;
  WaitCursor wait;
  ZeroChannel(kChannelsPerPage * pageIndex + row, *port, busAddress, mainWindow->State());
}

}  // namespace tarvix
