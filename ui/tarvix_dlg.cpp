#include "ui/tarvix_dlg.h"

#include <QAction>
#include <QChartView>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSerialPortInfo>
#include <algorithm>
#include <cstdio>

#include "dialog/text_number.h"
#include "monitor/hub_settings.h"
#include "monitor/recorder.h"
#include "monitor/text_format.h"
#include "res/images.h"
#include "res/templates.h"
#include "ui/about_dlg.h"
#include "ui/dialog_template.h"
#include "ui/message_box.h"
#include "ui/page1.h"
#include "ui/wait_cursor.h"

namespace tarvix {
namespace {

const QString kConnectCaption = QStringLiteral("连接提示");
const QString kRecordCaption = QStringLiteral("记录");
const QString kStopRecordCaption = QStringLiteral("停止记录");

constexpr int kMinAddress = 1;
constexpr int kMaxAddress = 255;
constexpr double kLimitRange = 500.0;

template <typename T>
T* Control(const std::map<int, QWidget*>& controls, int id) {
  return static_cast<T*>(controls.at(id));
}

}  // namespace

QFont LargeDisplayFont() {
  QFont font(QStringLiteral("Arial"));
  font.setStyleHint(QFont::SansSerif);
  font.setWeight(QFont::Black);
  // A character cell 60 pixels high, as Windows fonts are sized; Qt sizes the em, which is
  // smaller.
  constexpr int kCellHeight = 60;
  constexpr int kCharWidth = 20;
  int pixels = kCellHeight;
  font.setPixelSize(pixels);
  while (pixels > 1 && QFontMetrics(font).height() > kCellHeight) font.setPixelSize(--pixels);
  const int average = QFontMetrics(font).averageCharWidth();
  if (average > 0) font.setStretch(std::clamp(100 * kCharWidth / average, 50, 200));
  return font;
}

CTarvixDlg::CTarvixDlg(const Options& options)
    : QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint),
      options_(options) {
  BindControls();
  OnInitDialog();
  connect(tabs_->TabBar(), &QTabBar::currentChanged, this, &CTarvixDlg::OnTabSelChange);
  const auto onClick = [this](int id, void (CTarvixDlg::*handler)()) {
    connect(findChild<QPushButton*>(QString::number(id), Qt::FindDirectChildrenOnly),
            &QPushButton::clicked, this, handler);
  };
  onClick(res::kConnectButton, &CTarvixDlg::OnConnect);
  onClick(res::kSwitchButton, &CTarvixDlg::OnSwitchDisplay);
  onClick(res::kIntervalButton, &CTarvixDlg::OnSetRecordInterval);
  onClick(res::kLimitsButton, &CTarvixDlg::OnSetLimits);
  onClick(res::kRecordButton, &CTarvixDlg::ToggleRecording);
  // Only a choice from the list counts; typing into the box changes nothing.
  connect(precisionBox_, &QComboBox::activated, this, &CTarvixDlg::OnPrecisionChange);
  onClick(res::kChangeBaudButton, &CTarvixDlg::ChangeBaudRate);
  onClick(res::kChangeParityButton, &CTarvixDlg::ChangeParity);
  onClick(res::kChangeAddressButton, &CTarvixDlg::ChangeAddress);
}

CTarvixDlg::~CTarvixDlg() {
  // The workers use this object's displays: stop them before any member goes.
  OnClose();
  // The base class hides the window and moves the focus away, which makes children signal;
  // this part of the object is gone by then.
  for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
}

void CTarvixDlg::BindControls() {
  const auto controls = BuildFromTemplate(
      *res::FindDialogTemplate(res::kMainTemplate), this,
      [](const res::ControlTemplate&, QWidget* parent) { return new QChartView(parent); });
  tabs_ = Control<TabControl>(controls, res::kTabControl);
  largeDisplay_ = Control<QLineEdit>(controls, res::kLargeDisplay);
  portBox_ = Control<QComboBox>(controls, res::kPortBox);
  channelEdit_ = Control<QLineEdit>(controls, res::kChannelEdit);
  intervalEdit_ = Control<QLineEdit>(controls, res::kIntervalEdit);
  upperEdit_ = Control<QLineEdit>(controls, res::kUpperLimitEdit);
  lowerEdit_ = Control<QLineEdit>(controls, res::kLowerLimitEdit);
  trendChart_ = Control<QChartView>(controls, res::kTrendChart);
  recordButton_ = Control<QPushButton>(controls, res::kRecordButton);
  addressEdit_ = Control<QLineEdit>(controls, res::kAddressEdit);
  parityBox_ = Control<QComboBox>(controls, res::kParityBox);
  baudBox_ = Control<QComboBox>(controls, res::kBaudBox);
  newBaudBox_ = Control<QComboBox>(controls, res::kNewBaudBox);
  newParityBox_ = Control<QComboBox>(controls, res::kNewParityBox);
  newAddressEdit_ = Control<QLineEdit>(controls, res::kNewAddressEdit);
  precisionBox_ = Control<QComboBox>(controls, res::kPrecisionBox);
}

bool CTarvixDlg::OnInitDialog() {
  // No system menu here: the about item goes into the window's context menu.
  const std::string_view aboutText = res::LoadString(res::kAboutMenuString);
  if (!aboutText.empty()) {
    aboutAction_ = new QAction(
        QString::fromUtf8(aboutText.data(), static_cast<qsizetype>(aboutText.size())), this);
    aboutAction_->setObjectName(QString::number(res::kAboutCommand));
    connect(aboutAction_, &QAction::triggered, this, [this] { OnSysCommand(res::kAboutCommand); });
  }
  setWindowIcon(res::LoadIcon(res::kMainIcon));

  for (int k = 0; k < kPageCount; ++k) {
    pages_[static_cast<std::size_t>(k)] = new Page1(res::kFirstPageTemplate + k, tabs_);
    pages_[static_cast<std::size_t>(k)]->mainWindow = this;
  }
  for (int k = 0; k < kPageCount; ++k) tabs_->TabBar()->addTab(QString::number(k + 1));
  tabs_->LayoutTabs();
  for (Page1* page : pages_) page->setGeometry(tabs_->PageRect());
  pages_[0]->show();
  for (int k = 1; k < kPageCount; ++k) pages_[static_cast<std::size_t>(k)]->hide();
  tabs_->TabBar()->setCurrentIndex(0);

  state_.connected = 0;
  FillPortList();
  state_.Start(*this);  // both workers idle behind closed gates
  state_.selectedChannel = 0;

  channelEdit_->setText(QStringLiteral("1"));
  intervalEdit_->setText(QStringLiteral("200"));
  upperEdit_->setText(QStringLiteral("0.000"));
  lowerEdit_->setText(QStringLiteral("0.000"));
  state_.SetRecordInterval(kDefaultRecordIntervalMs);

  trend_.SetupTrendChart(trendChart_);

  for (QComboBox* box : {baudBox_, newBaudBox_}) {
    for (const uint32_t baud : kBaudRates) AddString(box, QString::number(baud));
    box->setCurrentIndex(*BaudCodeFor(kDefaultBaud));
  }
  for (QComboBox* box : {parityBox_, newParityBox_}) {
    for (const char* parity : {"None,2停止位", "Odd,1停止位", "Even,1停止位"}) {
      AddString(box, QString::fromUtf8(parity));
    }
    box->setCurrentIndex(0);
  }
  addressEdit_->setText(QStringLiteral("128"));
  newAddressEdit_->setText(QStringLiteral("128"));

  largeDisplay_->setFont(LargeDisplayFont());
  for (int k = 0; k < kPageCount; ++k) pages_[static_cast<std::size_t>(k)]->pageIndex = k;

  AddString(precisionBox_, QStringLiteral("千分精度"));
  AddString(precisionBox_, QStringLiteral("万分精度"));
  precisionBox_->setCurrentIndex(0);
  state_.scale = kDefaultScale;
  return true;
}

void CTarvixDlg::FillPortList() {
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    if (!info.portName().isEmpty()) AddString(portBox_, info.portName());
  }
  if (!options_.extraPort.isEmpty() && portBox_->findText(options_.extraPort) < 0) {
    AddString(portBox_, options_.extraPort);
  }
  const int extra = options_.extraPort.isEmpty() ? -1 : portBox_->findText(options_.extraPort);
  portBox_->setCurrentIndex(extra >= 0 ? extra : (portBox_->count() > 0 ? 0 : -1));
}

void CTarvixDlg::OnConnect() {
  WaitCursor wait;
  const int baudIndex = baudBox_->currentIndex();
  const int parityIndex = parityBox_->currentIndex();
  const uint32_t baud = BaudForSelection(baudIndex);
  const LineSettings line = ParityForSelection(parityIndex);
  state_.baudRate = static_cast<int32_t>(baud);
  state_.paritySelection = parityIndex;

  const int address = ReadInt(addressEdit_->text().toStdString());
  if (address >= kMinAddress && address <= kMaxAddress) {
    state_.busAddress = static_cast<uint8_t>(address);
  } else {
    ShowMessage(this, QStringLiteral("address in 1~255"));
  }

  // A name that cannot be stored is never opened: the old name would be opened instead.
  const std::string name = portBox_->currentText().toLocal8Bit().toStdString();
  const bool opened = portName.Set(name) && OpenPort({name, baud, line.parity, line.stopBits});
  if (opened) {
    // The pages' copies first, the gate last: a worker that sees the gate sees the port.
    for (Page1* page : pages_) {
      page->port = &state_.port;
      page->busAddress = state_.busAddress;
    }
    state_.connected = 1;
    state_.SetPollingEnabled(true);
    ShowMessage(this, QStringLiteral("串口连接成功，开始读取"), kConnectCaption);
  } else {
    wait.Restore();
    ShowMessage(this, QStringLiteral("连接失败"), kConnectCaption);
  }
}

bool CTarvixDlg::OpenPort(const LineChoice& choice) {
  // The same choices keep the port, unless its device went away (unplugged, hung up): then
  // only a new port reaches the device that came back under the same name.
  if (openLine_ && *openLine_ == choice && PortStillConnected()) return true;
  // A port is about to be replaced: keep the acquisition thread off it meanwhile.
  if (state_.port.port) state_.SetPollingEnabled(false);
  std::lock_guard lock(state_.port.lock);  // waits out a poll still under way
  // Close first: the same device may be chosen again at other settings.
  state_.port.port.reset();
  openLine_.reset();
  // Readings of the old line are no readings of the new one.
  state_.ForgetReadings();
  auto port = std::make_unique<SerialPort>(choice.name, choice.baud, choice.parity, choice.stopBits,
                                           options_.settle);
  if (!port->IsConnected()) {
    // No dead port stays behind: the next connect tries again with the choices of then.
    state_.connected = 0;
    return false;
  }
  state_.port.port = std::move(port);
  openLine_ = choice;
  return true;
}

bool CTarvixDlg::PortStillConnected() {
  // The acquisition thread marks a lost device inside its poll, under the lock.
  std::lock_guard lock(state_.port.lock);
  return state_.port.port != nullptr && state_.port.port->IsConnected();
}

void CTarvixDlg::ChangeBaudRate() {
  const int position = newBaudBox_->currentIndex();
  WaitCursor wait;
  if (ChangeHubBaudRate(state_, position, options_.settle) != Outcome::kGood) return;
  baudBox_->setCurrentIndex(position);
  AdoptReopenedPort();
}

void CTarvixDlg::ChangeParity() {
  const int position = newParityBox_->currentIndex();
  WaitCursor wait;
  if (ChangeHubParity(state_, position, options_.settle) != Outcome::kGood) return;
  parityBox_->setCurrentIndex(position);
  AdoptReopenedPort();
}

void CTarvixDlg::ChangeAddress() {
  const QString typed = newAddressEdit_->text();
  Outcome outcome;
  {
    WaitCursor wait;
    outcome = ChangeHubAddress(state_, ReadInt(typed.toStdString()));
  }
  if (outcome == Outcome::kOutOfRange) {
    ShowMessage(this, QStringLiteral("address should be in 1~254"));
    return;
  }
  if (outcome != Outcome::kGood) return;  // the hub keeps its old address
  for (Page1* page : pages_) page->busAddress = state_.busAddress.load();
  // As typed, trailing characters and all: the next connect reads it the same way.
  addressEdit_->setText(typed);
}

void CTarvixDlg::AdoptReopenedPort() {
  // The settings command has put a new port into the shared port, connected or not; the pages
  // hold the shared port itself, so only the record of the open line needs bringing into line.
  for (Page1* page : pages_) page->port = &state_.port;
  std::lock_guard lock(state_.port.lock);
  const SerialPort* port = state_.port.port.get();
  if (port != nullptr && port->IsConnected()) {
    openLine_ = LineChoice{portName.Get(), port->Baud(), port->Parity(), port->StopBits()};
  } else {
    openLine_.reset();  // the next connect opens a port of its own
  }
}

void CTarvixDlg::OnSwitchDisplay() {
  const int channel = ReadInt(channelEdit_->text().toStdString());
  if (channel < 1 || channel > kChannelCount) {
    ShowMessage(this, QStringLiteral("编号1~60"));
    return;
  }
  state_.selectedChannel = channel - 1;
  {
    // Samples of the old channel still on their way would land after the reset.
    std::lock_guard lock(pendingMutex_);
    pending_.trend.clear();
  }
  trend_.ResetTrend();
}

void CTarvixDlg::OnSetRecordInterval() {
  const int interval = ReadInt(intervalEdit_->text().toStdString());
  if (interval < kMinRecordIntervalMs || interval > kMaxRecordIntervalMs) {
    ShowMessage(this, QStringLiteral("间隔时间1s~360000000ms"));
    return;
  }
  state_.SetRecordInterval(interval);
}

void CTarvixDlg::OnSetLimits() {
  const auto index = static_cast<std::size_t>(state_.selectedChannel.load());
  const auto store = [this, index](QLineEdit* edit, ChannelTable& limits) {
    const double limit = ReadDouble(edit->text().toStdString());
    if (limit >= -kLimitRange && limit <= kLimitRange) {
      limits[index].store(static_cast<float>(limit));
    } else {
      ShowMessage(this, QStringLiteral("间隔需要在500mm~-500mm内"));
    }
  };
  store(upperEdit_, state_.upperLimits);
  store(lowerEdit_, state_.lowerLimits);
}

void CTarvixDlg::OnPrecisionChange() {
  state_.scale = precisionBox_->currentIndex() == 1 ? kFineScale : kDefaultScale;
}

void CTarvixDlg::OnTabSelChange() {
  const int selected = tabs_->TabBar()->currentIndex();
  if (selected < 0 || selected >= kPageCount) return;
  for (int k = 0; k < kPageCount; ++k)
    pages_[static_cast<std::size_t>(k)]->setVisible(k == selected);
}

void CTarvixDlg::ToggleRecording() {
  // A record that failed on the worker has already stopped; this press only acknowledges it.
  if (recordButton_->text() == kStopRecordCaption && !state_.recording.load()) {
    recordButton_->setText(kRecordCaption);
    return;
  }
  const bool stopping = state_.recording.load() != 0;
  const RecordToggle toggle = tarvix::ToggleRecording(state_, options_.recordDirectory);
  recordButton_->setText(toggle.recording ? kStopRecordCaption : kRecordCaption);
  if (!toggle.error.empty()) {
    std::printf("record file: %s\n", toggle.error.c_str());
    std::fflush(stdout);
    ShowMessage(this, stopping ? QStringLiteral("记录文件关闭失败，最后的记录可能未保存")
                               : QStringLiteral("无法创建记录文件，未开始记录"));
  }
}

void CTarvixDlg::OnRecordingFailed(const QString& message) {
  std::printf("record file: %s\n", message.toLocal8Bit().constData());
  std::fflush(stdout);
  recordButton_->setText(state_.recording.load() ? kStopRecordCaption : kRecordCaption);
  ShowMessage(this, QStringLiteral("记录文件写入失败，记录已停止"));
}

void CTarvixDlg::OnSysCommand(int command) {
  if ((command & 0xFFF0) != res::kAboutCommand) return;
  CAboutDlg about(this);
  about.exec();
}

void CTarvixDlg::OnClose() {
  state_.Shutdown();
}

void CTarvixDlg::done(int result) {
  OnClose();
  QDialog::done(result);
}

void CTarvixDlg::keyPressEvent(QKeyEvent* event) {
  // Enter is the dialog's OK command (a focused button has taken it already), Esc its Cancel:
  // both end the window.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CTarvixDlg::contextMenuEvent(QContextMenuEvent* event) {
  if (aboutAction_ == nullptr) return;
  QMenu menu(this);
  menu.addAction(aboutAction_);
  menu.exec(event->globalPos());
}

void CTarvixDlg::CycleCompleted(const PollCycle& cycle) {
  if (!cycle.shown) return;
  ShowLargeValue(FormatFixed6(cycle.sample));
  for (int channel = 1; channel <= cycle.readings.channels; ++channel) {
    ShowChannelValue((channel - 1) / kChannelsPerPage, channel,
                     cycle.readings.values[static_cast<std::size_t>(channel - 1)]);
  }
  PushTrendSample(cycle.sample);
}

void CTarvixDlg::ShowLargeValue(const std::string& text) {
  std::lock_guard lock(pendingMutex_);
  pending_.large = text;
  PostLocked();
}

void CTarvixDlg::ShowChannelValue(int page, int channel, float value) {
  if (channel < 1 || channel > kChannelCount || page < 0 || page >= kPageCount) return;
  std::lock_guard lock(pendingMutex_);
  pending_.values[static_cast<std::size_t>(channel - 1)] = value;
  pending_.pages[static_cast<std::size_t>(channel - 1)] = page;
  PostLocked();
}

void CTarvixDlg::PushTrendSample(float sample) {
  std::lock_guard lock(pendingMutex_);
  if (pending_.trend.size() == kHistoryLength) pending_.trend.erase(pending_.trend.begin());
  pending_.trend.push_back(sample);
  PostLocked();
}

void CTarvixDlg::RecordingFailed(const std::string& message) {
  QMetaObject::invokeMethod(
      this, [this, text = QString::fromStdString(message)] { OnRecordingFailed(text); },
      Qt::QueuedConnection);
}

void CTarvixDlg::PostLocked() {
  // One event carries whatever piles up until the UI thread gets to it.
  if (pending_.posted) return;
  pending_.posted = true;
  QMetaObject::invokeMethod(this, &CTarvixDlg::DrainDisplays, Qt::QueuedConnection);
}

void CTarvixDlg::DrainDisplays() {
  PendingCycle cycle;
  {
    std::lock_guard lock(pendingMutex_);
    std::swap(cycle, pending_);
  }
  if (cycle.large) {
    const QString text = QString::fromStdString(*cycle.large);
    if (largeDisplay_->text() != text) {
      largeDisplay_->setText(text);
      largeDisplay_->setCursorPosition(0);
    }
  }
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    const auto i = static_cast<std::size_t>(channel - 1);
    if (cycle.values[i]) {
      pages_[static_cast<std::size_t>(cycle.pages[i])]->ShowChannelValue(channel, *cycle.values[i]);
    }
  }
  for (float sample : cycle.trend) trend_.PushTrendSample(sample);
}

}  // namespace tarvix
