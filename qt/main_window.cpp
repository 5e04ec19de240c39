#include "qt/main_window.h"

#include <QAction>
#include <QApplication>
#include <QChartView>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <algorithm>
#include <limits>

#include "qt/dialog_template.h"
#include "qt/message_box.h"
#include "qt/modal_dialog.h"
#include "qt/page_window.h"
#include "qt/serial_ports.h"
#include "qt/spc_chart_view.h"
#include "res/templates.h"

namespace tarvix::qt {
namespace {

QString Text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The template's custom controls by their window class.
QWidget* MakeCustom(const res::ControlTemplate& control, QWidget* parent) {
  if (control.windowClass == "ChartCtrl") return new QChartView(parent);
  if (control.windowClass == res::kSpcChartClass) return new SpcChartView(parent);
  return new QWidget(parent);
}

QColor LookColour(dialog::ValueLook look, const QPalette& palette) {
  const dialog::LookColour colour = dialog::ColourOf(look);
  if (colour.platformText) return palette.color(QPalette::Active, QPalette::WindowText);
  return QColor::fromRgb(colour.rgb);
}

}  // namespace

QFont WindowsFont(const dialog::FontSpec& wanted) {
  QFont font(Text(wanted.face));
  font.setStyleHint(QFont::SansSerif);
  font.setWeight(wanted.weight > 900 ? QFont::Black : static_cast<QFont::Weight>(wanted.weight));
  // A character cell of the given height, as Windows fonts are sized; Qt sizes the em, which
  // is smaller: the largest em whose cell fits. Each size asked for loads a font engine, so the
  // search starts where a sans-serif's cell, about 1.15 of its em, puts it: two sizes asked for
  // when that is right (the em and the one above), a step more for each pixel it is off.
  const auto cell = [&font](int pixels) {
    font.setPixelSize(pixels);
    return QFontMetrics(font).height();
  };
  int pixels = std::clamp(wanted.height * 20 / 23, 1, std::max(wanted.height, 1));
  while (pixels < wanted.height && cell(pixels + 1) <= wanted.height) ++pixels;
  while (pixels > 1 && cell(pixels) > wanted.height) --pixels;
  font.setPixelSize(pixels);
  const int average = QFontMetrics(font).averageCharWidth();
  if (average > 0) font.setStretch(std::clamp(100 * wanted.width / average, 50, 200));
  return font;
}

MainWindow::MainWindow(const dialog::Options& options)
    : QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint),
      // Some hundred system calls into sysfs, while the controls are built; looked up when asked
      // for where no thread can be started.
      startPortNames_(std::async(std::launch::async | std::launch::deferred,
                                 [] { return qt::SerialPortNames(); })),
      logic_(*this, options) {
  BuildControls();
  logic_.OnInitDialog();
  ForwardEvents();
  statusTimer_.setInterval(static_cast<int>(dialog::CTarvixDlg::kStatusRefresh.count()));
  connect(&statusTimer_, &QTimer::timeout, this, [this] { logic_.OnStatusTimer(); });
  statusTimer_.start();
}

MainWindow::~MainWindow() {
  // The workers post to this window: stop them before any part of it goes.
  logic_.Shutdown();
  // The base class hides the window and moves the focus away, which makes children signal;
  // this part of the object is gone by then.
  for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
}

void MainWindow::BuildControls() {
  const auto main =
      BuildFromTemplate(*res::FindDialogTemplate(res::kMainTemplate), this, MakeCustom);
  AddControls(res::kMainTemplate, main);
  tabs_ = static_cast<TabControl*>(main.at(res::kTabControl));
  trend_ = std::make_unique<TrendView>(static_cast<QChartView*>(main.at(res::kTrendChart)));

  statusLine_ = static_cast<QStatusBar*>(main.at(res::kStatusLine));
  // The pages come when first shown: five of the six are out of sight at start-up, and their
  // two hundred widgets would delay the first paint.
}

PageWindow* MainWindow::Page(int index) {
  PageWindow* page = pages_[static_cast<std::size_t>(index)];
  return page != nullptr ? page : BuildPage(index);
}

PageWindow* MainWindow::BuildPage(int index) {
  const int templateId = res::kFirstPageTemplate + index;
  auto* page = new PageWindow(templateId, tabs_);
  pages_[static_cast<std::size_t>(index)] = page;
  page->setGeometry(tabs_->PageRect());
  AddControls(templateId, page->Controls());
  if (forwarding_) {
    for (const auto& [id, widget] : page->Controls()) {
      Forward({templateId, id}, controls_.at({templateId, id}));
    }
  }
  return page;
}

void MainWindow::AddControls(int dialog, const std::map<int, QWidget*>& built) {
  const res::DialogTemplate& source = *res::FindDialogTemplate(dialog);
  for (const auto& [id, widget] : built) {
    Kind kind = Kind::kOther;
    switch (res::FindControl(source, id)->kind) {
      case res::ControlKind::kPushButton:
      case res::ControlKind::kDefPushButton:
        kind = Kind::kButton;
        break;
      case res::ControlKind::kEdit:
        kind = Kind::kEdit;
        break;
      case res::ControlKind::kComboBox:
        kind = Kind::kComboBox;
        break;
      case res::ControlKind::kStatic:
        kind = Kind::kLabel;
        break;
      case res::ControlKind::kTabControl:
        kind = Kind::kTabControl;
        break;
      case res::ControlKind::kStatusLine:
        kind = Kind::kStatusLine;
        break;
      default:
        break;
    }
    controls_[{dialog, id}] = {widget, kind};
  }
}

void MainWindow::PlacePages() {
  // The pages fill the tab control below its tabs.
  tabs_->LayoutTabs();
  for (PageWindow* page : pages_) {
    if (page != nullptr) page->setGeometry(tabs_->PageRect());
  }
}

void MainWindow::ForwardEvents() {
  // Every control's events go to the logic, which knows what each one does.
  for (const auto& [key, control] : controls_) Forward({key.first, key.second}, control);
  forwarding_ = true;
#if QT_CONFIG(sessionmanager)
  // The end of the session closes at once, as the close button does.
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { logic_.OnClose(); });
#endif
}

void MainWindow::Forward(dialog::ControlId id, const Control& control) {
  const auto forward = [this, id](dialog::EventKind kind) {
    return [this, id, kind] { logic_.OnControlEvent(id, kind); };
  };
  switch (control.kind) {
    case Kind::kButton:
      connect(static_cast<QPushButton*>(control.widget), &QPushButton::clicked, this,
              forward(dialog::EventKind::kAction));
      break;
    case Kind::kComboBox:
      // A choice from the list; typing into the box is no selection change.
      connect(static_cast<QComboBox*>(control.widget), &QComboBox::activated, this,
              forward(dialog::EventKind::kSelectionChange));
      break;
    case Kind::kTabControl:
      connect(static_cast<TabControl*>(control.widget)->TabBar(), &QTabBar::currentChanged, this,
              forward(dialog::EventKind::kSelectionChange));
      break;
    default:
      break;
  }
}

bool MainWindow::OutOfSight(dialog::ControlId id) const {
  const int k = id.dialog - res::kFirstPageTemplate;
  if (k < 0 || k >= kPageCount) return false;
  const PageWindow* page = pages_[static_cast<std::size_t>(k)];
  // Only a control the page has, or will have, keeps what it is given.
  if (page == nullptr) {
    return res::FindControl(*res::FindDialogTemplate(id.dialog), id.control) != nullptr;
  }
  return page->isHidden() && controls_.contains({id.dialog, id.control});
}

MainWindow::Control MainWindow::Find(dialog::ControlId id) {
  // Any other call to a control of a page not yet built builds the page.
  const int k = id.dialog - res::kFirstPageTemplate;
  if (k >= 0 && k < kPageCount) Page(k);
  const auto found = controls_.find({id.dialog, id.control});
  return found == controls_.end() ? Control{} : found->second;
}

// ---- closing: Enter is the dialog's OK command, Esc its Cancel ----

void MainWindow::accept() {
  logic_.OnControlEvent({res::kMainTemplate, res::kOkCommand}, dialog::EventKind::kAction);
}

void MainWindow::reject() {
  logic_.OnControlEvent({res::kMainTemplate, res::kCancelCommand}, dialog::EventKind::kAction);
}

void MainWindow::done(int result) {
  logic_.Shutdown();
  QDialog::done(result);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  logic_.OnClose();
  event->accept();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  // A focused button has taken Enter already.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    accept();
    return;
  }
  QDialog::keyPressEvent(event);  // Esc: reject()
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
  // No system menu here: its item goes into the window's context menu.
  if (aboutAction_ == nullptr) return;
  QMenu menu(this);
  menu.addAction(aboutAction_);
  menu.exec(event->globalPos());
}

// ---- the control calls ----

std::string MainWindow::GetText(dialog::ControlId id) {
  if (const auto deferred = deferred_.find({id.dialog, id.control});
      deferred != deferred_.end() && deferred->second.text) {
    return deferred->second.text->toStdString();
  }
  const Control control = Find(id);
  switch (control.kind) {
    case Kind::kEdit:
      return static_cast<QLineEdit*>(control.widget)->text().toStdString();
    case Kind::kComboBox:
      return static_cast<QComboBox*>(control.widget)->currentText().toStdString();
    case Kind::kButton:
      return static_cast<QPushButton*>(control.widget)->text().toStdString();
    case Kind::kLabel:
      return static_cast<QLabel*>(control.widget)->text().toStdString();
    case Kind::kStatusLine:
      return statusLine_->currentMessage().toStdString();
    default:
      return {};
  }
}

void MainWindow::SetText(dialog::ControlId id, std::string_view text) {
  // A hidden page's box gets its text when the page is shown: a line edit lays out every text
  // it is given, shown or not, and the fifty boxes of hidden pages on every poll cost more than
  // the rest of the window's updates.
  if (OutOfSight(id)) {
    deferred_[{id.dialog, id.control}].text = Text(text);
    return;
  }
  const Control control = Find(id);
  if (control.widget != nullptr) WriteText(control, Text(text));
}

void MainWindow::WriteText(const Control& control, const QString& value) {
  switch (control.kind) {
    case Kind::kEdit: {
      auto* edit = static_cast<QLineEdit*>(control.widget);
      edit->setText(value);
      edit->setCursorPosition(0);  // a value too long for its box shows its sign and integer part
      break;
    }
    case Kind::kComboBox: {
      // A list to choose from has no text of its own: the text chooses its entry.
      auto* box = static_cast<QComboBox*>(control.widget);
      if (QLineEdit* edit = box->lineEdit()) {
        edit->setText(value);
      } else {
        box->setCurrentIndex(box->findText(value));
      }
      break;
    }
    case Kind::kButton:
      static_cast<QPushButton*>(control.widget)->setText(value);
      break;
    case Kind::kLabel:
      if (const auto pending = labelFonts_.find(control.widget);
          pending != labelFonts_.end() && !value.isEmpty()) {
        dialog::FontSpec font = pending->second.font;
        font.face = pending->second.face;
        control.widget->setFont(WindowsFont(font));
        labelFonts_.erase(pending);
      }
      static_cast<QLabel*>(control.widget)->setText(value);
      break;
    case Kind::kStatusLine:
      statusLine_->showMessage(value);
      break;
    default:
      break;
  }
}

void MainWindow::AddEntry(dialog::ControlId id, std::string_view text) {
  const Control control = Find(id);
  if (control.kind == Kind::kComboBox)
    AddString(static_cast<QComboBox*>(control.widget), Text(text));
  if (control.kind != Kind::kTabControl) return;
  tabs_->TabBar()->addTab(Text(text));
  PlacePages();
}

int MainWindow::EntryCount(dialog::ControlId id) {
  const Control control = Find(id);
  if (control.kind == Kind::kComboBox) return static_cast<QComboBox*>(control.widget)->count();
  return control.kind == Kind::kTabControl ? tabs_->TabBar()->count() : 0;
}

std::string MainWindow::EntryText(dialog::ControlId id, int index) {
  const Control control = Find(id);
  if (control.kind == Kind::kComboBox) {
    return static_cast<QComboBox*>(control.widget)->itemText(index).toStdString();
  }
  return control.kind == Kind::kTabControl ? tabs_->TabBar()->tabText(index).toStdString()
                                           : std::string();
}

int MainWindow::GetSelection(dialog::ControlId id) {
  const Control control = Find(id);
  if (control.kind == Kind::kComboBox) {
    return static_cast<QComboBox*>(control.widget)->currentIndex();
  }
  return control.kind == Kind::kTabControl ? tabs_->TabBar()->currentIndex() : -1;
}

void MainWindow::SetSelection(dialog::ControlId id, int index) {
  const Control control = Find(id);
  if (control.kind == Kind::kComboBox) {
    static_cast<QComboBox*>(control.widget)->setCurrentIndex(index);
  }
  if (control.kind == Kind::kTabControl) tabs_->TabBar()->setCurrentIndex(index);
}

void MainWindow::Enable(dialog::ControlId id, bool enabled) {
  if (QWidget* widget = Find(id).widget) widget->setEnabled(enabled);
}

void MainWindow::Show(dialog::ControlId id, bool visible) {
  if (QWidget* widget = Find(id).widget) widget->setVisible(visible);
}

void MainWindow::ShowDialog(int dialog, bool visible) {
  const int k = dialog - res::kFirstPageTemplate;
  if (k < 0 || k >= kPageCount) return;
  PageWindow* page = pages_[static_cast<std::size_t>(k)];
  if (!visible) {
    if (page != nullptr) page->hide();
    return;
  }
  if (page == nullptr) page = BuildPage(k);
  // The latest texts and looks, before the page is drawn.
  constexpr int kAnyId = std::numeric_limits<int>::min();
  const auto first = deferred_.lower_bound({dialog, kAnyId});
  const auto last = deferred_.lower_bound({dialog + 1, kAnyId});
  for (auto box = first; box != last; ++box) {
    const Control control = Find({dialog, box->first.second});
    if (box->second.text) WriteText(control, *box->second.text);
    if (box->second.look && control.widget != nullptr) WriteLook(control.widget, *box->second.look);
  }
  deferred_.erase(first, last);
  page->show();
}

void MainWindow::SetLook(dialog::ControlId id, dialog::ValueLook look) {
  if (OutOfSight(id)) {
    deferred_[{id.dialog, id.control}].look = look;
    return;
  }
  if (QWidget* widget = Find(id).widget) WriteLook(widget, look);
}

void MainWindow::WriteLook(QWidget* widget, dialog::ValueLook look) {
  // Every colour group alike: the large display is disabled, the page boxes are not.
  QPalette palette = widget->palette();
  // The platform's colour from the application: a label's own has been changed here before.
  const QColor colour = LookColour(look, QApplication::palette(widget));
  const bool label = qobject_cast<QLabel*>(widget) != nullptr;  // the part's result
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, label ? QPalette::WindowText : QPalette::Text, colour);
  }
  widget->setPalette(palette);
}

void MainWindow::SetFont(dialog::ControlId id, const dialog::FontSpec& font) {
  const Control control = Find(id);
  if (control.widget == nullptr) return;
  // An empty label draws nothing in any font, and each size the search for a font tries loads
  // a font engine: the part's result, empty until a part is taken, gets its font with its text.
  if (control.kind == Kind::kLabel && static_cast<QLabel*>(control.widget)->text().isEmpty()) {
    labelFonts_.insert_or_assign(control.widget, PendingFont{font, std::string(font.face)});
    return;
  }
  labelFonts_.erase(control.widget);
  const QFont shown = WindowsFont(font);
  // The large display: its final font at once, for each font a line edit is given lays out its
  // text and loads the font's engine.
  control.widget->setFont(control.kind == Kind::kEdit ? ValuesFont(shown) : shown);
}

void MainWindow::SetShortcut(dialog::ControlId button, std::string_view key) {
  QShortcut*& shortcut = shortcuts_[{button.dialog, button.control}];
  if (shortcut == nullptr) {
    // The window's shortcut, whichever of its children has the focus; a modal box over it
    // keeps the key to itself.
    shortcut = new QShortcut(this);
    shortcut->setContext(Qt::WindowShortcut);
    shortcut->setAutoRepeat(false);  // a key held down, or a footswitch kept pressed: one part
    connect(shortcut, &QShortcut::activated, this, [this, button] {
      if (QWidget* widget = Find(button).widget; widget != nullptr && widget->isEnabled()) {
        logic_.OnControlEvent(button, dialog::EventKind::kAction);
      }
    });
  }
  shortcut->setKey(QKeySequence::fromString(Text(key), QKeySequence::PortableText));
}

void MainWindow::MarkTab(dialog::ControlId id, int index, bool marked) {
  if (Find(id).kind != Kind::kTabControl) return;
  const dialog::LookColour red = dialog::ColourOf(dialog::ValueLook::kOutOfLimits);
  // An invalid colour gives the tab back the bar's own.
  tabs_->TabBar()->setTabTextColor(index, marked ? QColor::fromRgb(red.rgb) : QColor());
}

void MainWindow::SetupChart(dialog::ControlId /*id*/, const dialog::ChartStyle& style) {
  trend_->SetupChart(style);
}

void MainWindow::ShowPoints(dialog::ControlId /*id*/, const dialog::TrendPoints& points) {
  trend_->ShowPoints(points);
}

void MainWindow::ShowControlChart(dialog::ControlId id, const dialog::ControlChart& chart) {
  if (auto* view = qobject_cast<SpcChartView*>(Find(id).widget)) view->ShowChart(chart);
}

void MainWindow::SetIcon(int icon) {
  setWindowIcon(ImageIcon(icon));
}

void MainWindow::AppendSystemMenuItem(int command, std::string_view text) {
  aboutAction_ = new QAction(Text(text), this);
  aboutAction_->setObjectName(QString::number(command));
  connect(aboutAction_, &QAction::triggered, this,
          [this, command] { logic_.OnSysCommand(command); });
}

// A box or chooser of an open dialog's command belongs to that dialog, as on Windows, not to
// the window it blocks: it is centred on the dialog and stays with it.
QWidget* MainWindow::Front() {
  QWidget* modal = QApplication::activeModalWidget();
  return modal != nullptr ? modal : this;
}

void MainWindow::MessageBox(std::string_view text, std::string_view caption) {
  ShowMessage(Front(), Text(text), Text(caption));
}

bool MainWindow::AskYesNo(std::string_view text, std::string_view caption) {
  return AskQuestion(Front(), Text(text), Text(caption));
}

int MainWindow::RunModal(int dialog, const std::function<void()>& opened) {
  const res::DialogTemplate* found = res::FindDialogTemplate(dialog);
  if (found == nullptr || modals_.contains(dialog)) return dialog::kCancelResult;
  ModalDialog modal(*found, this, MakeCustom);
  modal.OnCommand([this, dialog](int command) {
    return logic_.OnControlEvent({dialog, command}, dialog::EventKind::kAction);
  });
  AddControls(dialog, modal.Controls());
  for (const auto& [id, widget] : modal.Controls()) {
    // The command buttons are the dialog's own (ModalDialog); a second forward would run
    // their row twice.
    if (id == res::kOkCommand || id == res::kCancelCommand) continue;
    Forward({dialog, id}, controls_.at({dialog, id}));
  }
  modals_[dialog] = &modal;
  if (opened) opened();
  const int result = modal.exec();
  modals_.erase(dialog);
  std::erase_if(controls_, [dialog](const auto& entry) { return entry.first.first == dialog; });
  return result;
}

void MainWindow::EndModal(int dialog, int result) {
  if (const auto modal = modals_.find(dialog); modal != modals_.end()) modal->second->done(result);
}

std::optional<std::string> MainWindow::ChooseFile(FileChoice choice, std::string_view caption,
                                                  std::string_view extension,
                                                  std::string_view suggested) {
  QWidget* parent = Front();
  const QString filter = QStringLiteral("*.") + Text(extension);
  const QString path =
      choice == FileChoice::kOpen
          ? QFileDialog::getOpenFileName(parent, Text(caption), Text(suggested), filter)
          : QFileDialog::getSaveFileName(parent, Text(caption), Text(suggested), filter);
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

std::optional<std::string> MainWindow::ChooseFolder(std::string_view caption,
                                                    std::string_view start) {
  QWidget* parent = Front();
  const QString folder = QFileDialog::getExistingDirectory(parent, Text(caption), Text(start));
  if (folder.isEmpty()) return std::nullopt;
  return folder.toStdString();
}

void MainWindow::EndDialog(int result) {
  QDialog::done(result == dialog::kOkResult ? QDialog::Accepted : QDialog::Rejected);
}

void MainWindow::SetWaitCursor(bool wait) {
  if (wait == waitCursor_) return;
  waitCursor_ = wait;
  if (wait) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

std::vector<std::string> MainWindow::SerialPortNames() {
  // Straight from sysfs: the same ports as Qt's enumeration through udev, in a fraction of its
  // time and system calls.
  if (startPortNames_.valid()) return startPortNames_.get();
  return qt::SerialPortNames();
}

void MainWindow::Post(std::function<void()> task) {
  // Queued to this window: dropped with it, never run after it.
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void MainWindow::PostponeStatusTimer() {
  statusTimer_.start();  // a running timer started again counts its interval from now
}

}  // namespace tarvix::qt
