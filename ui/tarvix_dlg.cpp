#include "ui/tarvix_dlg.h"

#include <QAction>
#include <QApplication>
#include <QChartView>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <algorithm>

#include "res/templates.h"
#include "ui/about_dlg.h"
#include "ui/dialog_template.h"
#include "ui/message_box.h"
#include "ui/page1.h"
#include "ui/serial_ports.h"

namespace tarvix {
namespace {

QString Text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The colours of the looks. Stale grey still reads, but plainly not as a live value; red and
// the normal text colour reach 7:1 on the boxes' light grounds, the disabled large display's
// included.
QColor LookColour(dialog::ValueLook look, const QPalette& palette) {
  switch (look) {
    case dialog::ValueLook::kStale:
      return QColor(0x80, 0x80, 0x80);
    case dialog::ValueLook::kOutOfLimits:
      return QColor(0xB0, 0x00, 0x00);
    case dialog::ValueLook::kEmpty:
    case dialog::ValueLook::kLive:
      break;
  }
  return palette.color(QPalette::Active, QPalette::WindowText);
}

}  // namespace

QFont WindowsFont(const dialog::FontSpec& wanted) {
  QFont font(Text(wanted.face));
  font.setStyleHint(QFont::SansSerif);
  font.setWeight(wanted.weight > 900 ? QFont::Black : static_cast<QFont::Weight>(wanted.weight));
  // A character cell of the given height, as Windows fonts are sized; Qt sizes the em, which
  // is smaller: the largest em whose cell fits. The cell grows in proportion to the em, so the
  // cell at the full height tells the em within a pixel or two, and a step or two finds it
  // (each size asked for loads a font engine).
  const auto cell = [&font](int pixels) {
    font.setPixelSize(pixels);
    return QFontMetrics(font).height();
  };
  const int full = cell(wanted.height);
  int pixels = wanted.height > 1 && full > wanted.height
                   ? std::clamp(wanted.height * wanted.height / full, 1, wanted.height)
                   : wanted.height;
  while (pixels < wanted.height && cell(pixels + 1) <= wanted.height) ++pixels;
  while (pixels > 1 && cell(pixels) > wanted.height) --pixels;
  font.setPixelSize(pixels);
  const int average = QFontMetrics(font).averageCharWidth();
  if (average > 0) font.setStretch(std::clamp(100 * wanted.width / average, 50, 200));
  return font;
}

CTarvixDlg::CTarvixDlg(const Options& options)
    : QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint),
      logic_(*this, dialog::Options{options.settle, options.extraPort.toStdString(),
                                    options.recordDirectory}) {
  BuildControls();
  logic_.OnInitDialog();
  ConnectEvents();
  statusTimer_.setInterval(static_cast<int>(dialog::CTarvixDlg::kStatusRefresh.count()));
  connect(&statusTimer_, &QTimer::timeout, this, [this] { logic_.OnStatusTimer(); });
  statusTimer_.start();
}

CTarvixDlg::~CTarvixDlg() {
  // The workers post to this window: stop them before any part of it goes.
  logic_.Shutdown();
  // The base class hides the window and moves the focus away, which makes children signal;
  // this part of the object is gone by then.
  for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
}

void CTarvixDlg::BuildControls() {
  const auto main = BuildFromTemplate(
      *res::FindDialogTemplate(res::kMainTemplate), this,
      [](const res::ControlTemplate&, QWidget* parent) { return new QChartView(parent); });
  for (const auto& [id, widget] : main) controls_[{res::kMainTemplate, id}] = widget;
  tabs_ = static_cast<TabControl*>(main.at(res::kTabControl));
  trend_ = std::make_unique<TrendView>(static_cast<QChartView*>(main.at(res::kTrendChart)));

  // The status line below the template's controls; the window grows to hold it.
  const DialogUnits units = DialogUnits::ForFont(font());
  resize(width(), height() + units.Y(res::kStatusLineGrowth));
  const res::ControlTemplate& line = res::StatusLineTemplate();
  statusLine_ = new QStatusBar(this);
  statusLine_->setSizeGripEnabled(false);
  statusLine_->setObjectName(QString::number(line.id));
  statusLine_->setGeometry(units.ToPixels(line.x, line.y, line.width, line.height));
  controls_[{res::kMainTemplate, line.id}] = statusLine_;

  for (int k = 0; k < kPageCount; ++k) {
    const int templateId = res::kFirstPageTemplate + k;
    auto* page = new Page1(templateId, tabs_);
    pages_[static_cast<std::size_t>(k)] = page;
    for (const auto& [id, widget] : page->Controls()) controls_[{templateId, id}] = widget;
  }
  PlacePages();
}

void CTarvixDlg::PlacePages() {
  // The pages fill the tab control below its tabs.
  tabs_->LayoutTabs();
  for (Page1* page : pages_) page->setGeometry(tabs_->PageRect());
}

void CTarvixDlg::ConnectEvents() {
  connect(tabs_->TabBar(), &QTabBar::currentChanged, this, [this] { logic_.OnTabSelChange(); });
  const auto onClick = [this](int id, void (dialog::CTarvixDlg::*handler)()) {
    connect(static_cast<QPushButton*>(Find({res::kMainTemplate, id})), &QPushButton::clicked, this,
            [this, handler] { (logic_.*handler)(); });
  };
  onClick(res::kConnectButton, &dialog::CTarvixDlg::OnConnect);
  onClick(res::kSwitchButton, &dialog::CTarvixDlg::OnSwitchDisplay);
  onClick(res::kIntervalButton, &dialog::CTarvixDlg::OnSetRecordInterval);
  onClick(res::kLimitsButton, &dialog::CTarvixDlg::OnSetLimits);
  onClick(res::kRecordButton, &dialog::CTarvixDlg::ToggleRecording);
  onClick(res::kChangeBaudButton, &dialog::CTarvixDlg::ChangeBaudRate);
  onClick(res::kChangeParityButton, &dialog::CTarvixDlg::ChangeParity);
  onClick(res::kChangeAddressButton, &dialog::CTarvixDlg::ChangeAddress);
  // Only a choice from the list counts; typing into the box changes nothing.
  connect(static_cast<QComboBox*>(Find({res::kMainTemplate, res::kPrecisionBox})),
          &QComboBox::activated, this, [this] { logic_.OnPrecisionChange(); });
  for (int k = 0; k < kPageCount; ++k) {
    for (int row = 1; row <= 10; ++row) {
      connect(pages_[static_cast<std::size_t>(k)]->ZeroButton(row), &QPushButton::clicked, this,
              [this, k, row] { logic_.OnZero(k, row); });
    }
  }
#if QT_CONFIG(sessionmanager)
  // The end of the session closes at once, as the close button does.
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { logic_.OnClose(); });
#endif
}

QWidget* CTarvixDlg::Find(dialog::ControlId id) const {
  const auto found = controls_.find({id.dialog, id.control});
  return found == controls_.end() ? nullptr : found->second;
}

// ---- closing: Enter is the dialog's OK command, Esc its Cancel ----

void CTarvixDlg::accept() {
  logic_.OnOK();
}

void CTarvixDlg::reject() {
  logic_.OnCancel();
}

void CTarvixDlg::done(int result) {
  logic_.Shutdown();
  QDialog::done(result);
}

void CTarvixDlg::closeEvent(QCloseEvent* event) {
  logic_.OnClose();
  event->accept();
}

void CTarvixDlg::keyPressEvent(QKeyEvent* event) {
  // A focused button has taken Enter already.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    accept();
    return;
  }
  QDialog::keyPressEvent(event);  // Esc: reject()
}

void CTarvixDlg::contextMenuEvent(QContextMenuEvent* event) {
  // No system menu here: its item goes into the window's context menu.
  if (aboutAction_ == nullptr) return;
  QMenu menu(this);
  menu.addAction(aboutAction_);
  menu.exec(event->globalPos());
}

// ---- the control calls ----

std::string CTarvixDlg::GetText(dialog::ControlId id) {
  QWidget* widget = Find(id);
  if (const auto deferred = deferredTexts_.find(widget); deferred != deferredTexts_.end()) {
    return deferred->second.toStdString();
  }
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text().toStdString();
  if (auto* box = qobject_cast<QComboBox*>(widget)) return box->currentText().toStdString();
  if (auto* button = qobject_cast<QPushButton*>(widget)) return button->text().toStdString();
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text().toStdString();
  if (widget == statusLine_) return statusLine_->currentMessage().toStdString();
  return {};
}

void CTarvixDlg::SetText(dialog::ControlId id, std::string_view text) {
  QWidget* widget = Find(id);
  if (widget == nullptr) return;
  QString value = Text(text);
  // A hidden page's box gets its text when the page is shown: a line edit lays out every text
  // it is given, shown or not, and the fifty boxes of hidden pages on every poll cost more than
  // the rest of the window's updates.
  QWidget* parent = widget->parentWidget();
  if (parent != nullptr && parent->isHidden() &&
      std::find(pages_.begin(), pages_.end(), parent) != pages_.end()) {
    deferredTexts_[widget] = std::move(value);
    return;
  }
  deferredTexts_.erase(widget);
  WriteText(widget, value);
}

void CTarvixDlg::WriteText(QWidget* widget, const QString& value) {
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    if (edit->text() == value) return;
    edit->setText(value);
    edit->setCursorPosition(0);  // a value too long for its box shows its sign and integer part
  } else if (auto* box = qobject_cast<QComboBox*>(widget)) {
    box->lineEdit()->setText(value);
  } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
    button->setText(value);
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(value);
  } else if (widget == statusLine_) {
    statusLine_->showMessage(value);
  }
}

void CTarvixDlg::AddEntry(dialog::ControlId id, std::string_view text) {
  QWidget* widget = Find(id);
  if (auto* box = qobject_cast<QComboBox*>(widget)) AddString(box, Text(text));
  if (widget != tabs_) return;
  tabs_->TabBar()->addTab(Text(text));
  PlacePages();
}

int CTarvixDlg::EntryCount(dialog::ControlId id) {
  QWidget* widget = Find(id);
  if (auto* box = qobject_cast<QComboBox*>(widget)) return box->count();
  return widget == tabs_ ? tabs_->TabBar()->count() : 0;
}

std::string CTarvixDlg::EntryText(dialog::ControlId id, int index) {
  QWidget* widget = Find(id);
  if (auto* box = qobject_cast<QComboBox*>(widget)) return box->itemText(index).toStdString();
  return widget == tabs_ ? tabs_->TabBar()->tabText(index).toStdString() : std::string();
}

int CTarvixDlg::GetSelection(dialog::ControlId id) {
  QWidget* widget = Find(id);
  if (auto* box = qobject_cast<QComboBox*>(widget)) return box->currentIndex();
  return widget == tabs_ ? tabs_->TabBar()->currentIndex() : -1;
}

void CTarvixDlg::SetSelection(dialog::ControlId id, int index) {
  QWidget* widget = Find(id);
  if (auto* box = qobject_cast<QComboBox*>(widget)) box->setCurrentIndex(index);
  if (widget == tabs_) tabs_->TabBar()->setCurrentIndex(index);
}

void CTarvixDlg::Enable(dialog::ControlId id, bool enabled) {
  if (QWidget* widget = Find(id)) widget->setEnabled(enabled);
}

void CTarvixDlg::Show(dialog::ControlId id, bool visible) {
  if (QWidget* widget = Find(id)) widget->setVisible(visible);
}

void CTarvixDlg::ShowDialog(int dialog, bool visible) {
  const int k = dialog - res::kFirstPageTemplate;
  if (k < 0 || k >= kPageCount) return;
  Page1* page = pages_[static_cast<std::size_t>(k)];
  if (visible) {
    // The latest texts, before the page is drawn.
    for (auto text = deferredTexts_.begin(); text != deferredTexts_.end();) {
      if (text->first->parentWidget() != page) {
        ++text;
        continue;
      }
      WriteText(text->first, text->second);
      text = deferredTexts_.erase(text);
    }
  }
  page->setVisible(visible);
}

void CTarvixDlg::SetLook(dialog::ControlId id, dialog::ValueLook look) {
  QWidget* widget = Find(id);
  if (widget == nullptr) return;
  // Every colour group alike: the large display is disabled, the page boxes are not.
  QPalette palette = widget->palette();
  const QColor colour = LookColour(look, palette);
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Text, colour);
  }
  widget->setPalette(palette);
}

void CTarvixDlg::SetFont(dialog::ControlId id, const dialog::FontSpec& font) {
  if (QWidget* widget = Find(id)) widget->setFont(WindowsFont(font));
}

void CTarvixDlg::SetupChart(dialog::ControlId /*id*/, const dialog::ChartStyle& style) {
  trend_->SetupChart(style);
}

void CTarvixDlg::ShowPoints(dialog::ControlId /*id*/, const dialog::TrendPoints& points) {
  trend_->ShowPoints(points);
}

void CTarvixDlg::SetIcon(int icon) {
  setWindowIcon(ImageIcon(icon));
}

void CTarvixDlg::AppendSystemMenuItem(int command, std::string_view text) {
  aboutAction_ = new QAction(Text(text), this);
  aboutAction_->setObjectName(QString::number(command));
  connect(aboutAction_, &QAction::triggered, this,
          [this, command] { logic_.OnSysCommand(command); });
}

void CTarvixDlg::MessageBox(std::string_view text, std::string_view caption) {
  ShowMessage(this, Text(text), Text(caption));
}

bool CTarvixDlg::AskYesNo(std::string_view text, std::string_view caption) {
  return AskQuestion(this, Text(text), Text(caption));
}

void CTarvixDlg::RunModal(int dialog) {
  if (dialog != res::kAboutTemplate) return;
  CAboutDlg about(this);
  about.exec();
}

void CTarvixDlg::EndDialog(int result) {
  QDialog::done(result == dialog::kOkResult ? QDialog::Accepted : QDialog::Rejected);
}

void CTarvixDlg::SetWaitCursor(bool wait) {
  if (wait == waitCursor_) return;
  waitCursor_ = wait;
  if (wait) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

std::vector<std::string> CTarvixDlg::SerialPortNames() {
  // Straight from sysfs: the same ports as Qt's enumeration through udev, in a fraction of its
  // time and system calls.
  return tarvix::SerialPortNames();
}

void CTarvixDlg::Post(std::function<void()> task) {
  // Queued to this window: dropped with it, never run after it.
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

}  // namespace tarvix
