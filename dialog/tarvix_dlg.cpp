#include "dialog/tarvix_dlg.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "dialog/text_number.h"
#include "dialog/wait_cursor.h"
#include "monitor/hub_settings.h"
#include "monitor/readings_view.h"
#include "monitor/recorder.h"
#include "monitor/text_format.h"
#include "res/resource_ids.h"
#include "res/templates.h"

namespace tarvix::dialog {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kConnectCaption = "连接提示";
constexpr std::string_view kRecordCaption = "记录";
constexpr std::string_view kStopRecordCaption = "停止记录";
constexpr std::string_view kQuitWhileRecording = "正在记录，确定退出吗？";

// Connect talks to any address a request frame can carry but the broadcast 0; the address
// command (kMaxHubAddress) sets only 1 to 254, the range the hub's address register takes.
constexpr int kMinAddress = 1;
constexpr int kMaxAddress = 255;
constexpr double kLimitRange = 500.0;
constexpr int kAboutCommandMask = 0xFFF0;

constexpr std::string_view kParities[] = {"None,2停止位", "Odd,1停止位", "Even,1停止位"};
constexpr std::string_view kNoBaudChosen = "未选择波特率";
constexpr std::string_view kNoParityChosen = "未选择校验位";
constexpr std::string_view kUpperBelowLower = "上限不能小于下限";

constexpr ControlId Main(int control) {
  return {res::kMainTemplate, control};
}

}  // namespace

// The baud rate and the parity are changed alike: a new value chosen in its list is written
// to the hub, and the connect list beside it follows.
struct CTarvixDlg::LineSettingCommand {
  int newList;
  int connectList;
  std::string_view name;
  std::string_view noChoice;
  Outcome (*change)(MonitorState& state, int position, std::chrono::milliseconds settle);
  std::string (*valueText)(int position);  // a position the change took
};

namespace {

constexpr CTarvixDlg::LineSettingCommand kBaudCommand = {
    res::kNewBaudBox,
    res::kBaudBox,
    "改波特率",
    kNoBaudChosen,
    [](MonitorState& state, int position, std::chrono::milliseconds settle) {
      return ChangeHubBaudRate(state, position, settle);
    },
    [](int position) { return std::to_string(*BaudForCode(position)); }};
constexpr CTarvixDlg::LineSettingCommand kParityCommand = {
    res::kNewParityBox,
    res::kParityBox,
    "改校验位",
    kNoParityChosen,
    [](MonitorState& state, int position, std::chrono::milliseconds settle) {
      return ChangeHubParity(state, position, settle);
    },
    [](int position) { return std::string(kParities[static_cast<std::size_t>(position)]); }};

template <std::size_t... k>
std::array<Page1, kPageCount> MakePages(DialogControls& controls, std::index_sequence<k...>) {
  return {Page1(controls, res::kFirstPageTemplate + static_cast<int>(k))...};
}

}  // namespace

CTarvixDlg::CTarvixDlg(DialogControls& controls, Options options,
                       std::span<const EventRoute> events)
    : controls_(controls),
      options_(std::move(options)),
      events_(events),
      trend_(controls, Main(res::kTrendChart)),
      pages_(MakePages(controls, std::make_index_sequence<kPageCount>{})),
      limitsTable_(controls) {}

CTarvixDlg::~CTarvixDlg() {
  // The workers report to this object: stop them before any member goes.
  Shutdown();
}

bool CTarvixDlg::OnInitDialog() {
  const std::string_view aboutText = res::LoadString(res::kAboutMenuString);
  if (!aboutText.empty()) controls_.AppendSystemMenuItem(res::kAboutCommand, aboutText);
  controls_.SetIcon(res::kMainIcon);

  for (Page1& page : pages_) page.mainWindow = this;
  for (int k = 0; k < kPageCount; ++k) {
    controls_.AddEntry(Main(res::kTabControl), std::to_string(k + 1));
  }
  for (int k = 0; k < kPageCount; ++k) controls_.ShowDialog(res::kFirstPageTemplate + k, k == 0);
  controls_.SetSelection(Main(res::kTabControl), 0);

  LoadSettings();
  state_.connected = 0;
  FillPortList();
  state_.Start(*this);  // both workers idle behind closed gates
  state_.selectedChannel = kept_.channel - 1;
  if (options_.limits) kept_.limits = *options_.limits;
  for (std::size_t i = 0; i < kept_.limits.size(); ++i) {
    state_.upperLimits[i].store(kept_.limits[i].upper);
    state_.lowerLimits[i].store(kept_.limits[i].lower);
  }

  controls_.SetText(Main(res::kChannelEdit), std::to_string(kept_.channel));
  controls_.SetText(Main(res::kIntervalEdit), std::to_string(kept_.recordIntervalMs));
  ShowLimits();
  state_.SetRecordInterval(kept_.recordIntervalMs);

  trend_.SetupTrendChart();

  for (int box : {res::kBaudBox, res::kNewBaudBox}) {
    for (const uint32_t baud : kBaudRates) controls_.AddEntry(Main(box), std::to_string(baud));
    controls_.SetSelection(Main(box), BaudCodeFor(kept_.baud).value_or(*BaudCodeFor(kDefaultBaud)));
  }
  for (int box : {res::kParityBox, res::kNewParityBox}) {
    for (std::string_view parity : kParities) controls_.AddEntry(Main(box), parity);
    controls_.SetSelection(Main(box), kept_.parity);
  }
  controls_.SetText(Main(res::kAddressEdit), std::to_string(kept_.address));
  controls_.SetText(Main(res::kNewAddressEdit), std::to_string(kept_.address));

  controls_.SetFont(Main(res::kLargeDisplay), FontSpec{});
  for (int k = 0; k < kPageCount; ++k) pages_[static_cast<std::size_t>(k)].pageIndex = k;

  controls_.AddEntry(Main(res::kPrecisionBox), "千分精度");
  controls_.AddEntry(Main(res::kPrecisionBox), "万分精度");
  const bool fine = kept_.precision == settings::Precision::kTenThousandth;
  controls_.SetSelection(Main(res::kPrecisionBox), fine ? 1 : 0);
  state_.scale = settings::ScaleOf(kept_.precision);

  if (options_.limits) KeepSettings();  // the limits the window starts with are its own now
  OnStatusTimer();
  controls_.SetWaitCursor(false);
  return true;
}

void CTarvixDlg::LoadSettings() {
  if (!options_.settingsFile) return;
  const std::filesystem::path& file = *options_.settingsFile;
  if (file.empty()) {
    settingsNote_ = kSettingsNotKept;
    return;
  }
  settings::StationLoad load = settings::LoadStation(settings::ReadSettingsFile(file));
  kept_ = load.settings;
  if (!load.problems.empty()) {
    settingsNote_ = SettingsProblemText(settings::PathText(file), load.problems.front().line);
  }
  // Said now, not at the first command that would have kept something.
  if (const std::string error = settings::CheckWritable(file); !error.empty()) {
    std::printf("settings file: %s\n", error.c_str());
    std::fflush(stdout);
    settingsNote_ = kSettingsNotKept;
  }
}

void CTarvixDlg::KeepSettings() {
  if (!options_.settingsFile) return;
  const std::string error = options_.settingsFile->empty()
                                ? std::string(kSettingsNotKept)
                                : settings::SaveStation(*options_.settingsFile, kept_);
  if (!error.empty()) {
    std::printf("settings file: %s\n", error.c_str());
    std::fflush(stdout);
    settingsNote_ = kSettingsNotKept;
  } else if (settingsNote_ == kSettingsNotKept) {
    // A folder that has become writable keeps them again; a bad line's word stays until then.
    settingsNote_.clear();
  }
  OnStatusTimer();
}

void CTarvixDlg::FillPortList() {
  const ControlId box = Main(res::kPortBox);
  for (const std::string& name : controls_.SerialPortNames()) {
    if (!name.empty()) controls_.AddEntry(box, name);
  }
  int extra = -1;
  // The command line's port wins over the kept one: it is the operator's choice of now.
  const std::string& wanted = options_.extraPort.empty() ? kept_.port : options_.extraPort;
  if (!wanted.empty()) {
    const auto find = [&] {
      for (int i = 0; i < controls_.EntryCount(box); ++i) {
        if (controls_.EntryText(box, i) == wanted) return i;
      }
      return -1;
    };
    if (find() < 0) controls_.AddEntry(box, wanted);
    extra = find();
  }
  controls_.SetSelection(box, extra >= 0 ? extra : (controls_.EntryCount(box) > 0 ? 0 : -1));
}

bool CTarvixDlg::OnControlEvent(ControlId control, EventKind kind) {
  const EventRoute* route = FindRoute(events_, control, kind);
  if (route == nullptr) return false;
  route->handle(*this, control);
  return true;
}

void CTarvixDlg::OnSysCommand(int command) {
  if ((command & kAboutCommandMask) == res::kAboutCommand) controls_.RunModal(res::kAboutTemplate);
}

void CTarvixDlg::OnTabSelChange() {
  const int selected = controls_.GetSelection(Main(res::kTabControl));
  if (selected < 0 || selected >= kPageCount) return;
  for (int k = 0; k < kPageCount; ++k) {
    controls_.ShowDialog(res::kFirstPageTemplate + k, k == selected);
  }
}

void CTarvixDlg::OnConnect() {
  // An address the check refuses is never replaced by another: 0 would reach every hub.
  const int address = ReadInt(controls_.GetText(Main(res::kAddressEdit)));
  if (address < kMinAddress || address > kMaxAddress) {
    controls_.MessageBox("address in 1~255", "");
    return;
  }
  WaitCursor wait(controls_);
  // A text typed into a list chooses no entry: the line is not opened at a setting that was
  // never chosen. A name that cannot be stored is never opened either: the old name would be
  // opened instead.
  const int baudIndex = controls_.GetSelection(Main(res::kBaudBox));
  const int parityIndex = controls_.GetSelection(Main(res::kParityBox));
  const std::string name = controls_.GetText(Main(res::kPortBox));
  std::string refusal;
  if (!BaudForCode(baudIndex)) {
    refusal = kNoBaudChosen;
  } else if (parityIndex < 0 || parityIndex >= static_cast<int>(std::size(kParities))) {
    refusal = kNoParityChosen;
  } else {
    state_.baudRate = static_cast<int32_t>(*BaudForCode(baudIndex));
    state_.paritySelection = parityIndex;
    state_.busAddress = static_cast<uint8_t>(address);
    if (!portName.Set(name)) refusal = name.empty() ? "未选择端口" : "端口名过长";
  }
  const LineSettings line = ParityForSelection(parityIndex);
  if (refusal.empty() &&
      OpenPort({name, static_cast<uint32_t>(state_.baudRate), line.parity, line.stopBits})) {
    notConnectedReason_.clear();
    // Nothing counts as read until the first good poll on this connection.
    state_.ForgetReadings();
    {
      std::lock_guard lock(pendingMutex_);
      pending_.cycle.reset();
      pending_.trend.clear();
      link_ = {};
      link_.connected = Clock::now();
    }
    ForgetShownReadings();
    // The old line belongs to the line of before, as the boxes' values did.
    trend_.ResetTrend();
    rateSince_ = Clock::now();
    pollsAtRateSince_ = 0;
    pollsPerSecond_ = 0.0;
    // The pages' copies first, the gate last: a worker that sees the gate sees the port.
    for (Page1& page : pages_) {
      page.port = &state_.port;
      page.busAddress = state_.busAddress;
    }
    state_.connected = 1;
    state_.SetPollingEnabled(true);
    if (LineIsKept()) {
      kept_.port = name;
      kept_.baud = static_cast<uint32_t>(state_.baudRate);
      kept_.parity = static_cast<uint8_t>(parityIndex);
      kept_.address = address;
      KeepSettings();
    }
    OnStatusTimer();
    controls_.MessageBox("串口连接成功，开始读取", kConnectCaption);
    return;
  }
  if (refusal.empty()) {
    // A port replaced by one that did not open polls no more: what is shown is not current.
    MarkStale();
  } else {
    // Nothing was opened or closed: a port open now goes on polling, and the status line says
    // why the connect did not happen, connected or not.
    notConnectedReason_ = refusal;
    if (Link() != LinkState::kNotConnected) lastCommand_ = "连接：" + refusal;
  }
  OnStatusTimer();
  wait.Restore();
  controls_.MessageBox("连接失败", kConnectCaption);
}

bool CTarvixDlg::OpenPort(const LineChoice& choice) {
  // The same choices keep the port, unless its device went away (unplugged, hung up): then
  // only a new port reaches the device that came back under the same name.
  if (openLine_ && *openLine_ == choice && PortStillConnected()) return true;
  reopenSettles_.reset();  // the port that was settling is replaced
  // A port is about to be replaced: keep the acquisition thread off it meanwhile.
  if (state_.port.port) state_.SetPollingEnabled(false);
  std::lock_guard lock(state_.port.lock);  // waits out a poll still under way
  // Close first: the same device may be chosen again at other settings.
  state_.port.port.reset();
  openLine_.reset();
  auto port =
      OpenHubLink(choice.name, choice.baud, choice.parity, choice.stopBits, options_.settle);
  if (!port->IsConnected()) {
    // No dead port stays behind: the next connect tries again with the choices of then.
    state_.connected = 0;
    notConnectedReason_ = OpenErrorWords(port->OpenFailure());
    return false;
  }
  state_.port.port = std::move(port);
  openLine_ = choice;
  return true;
}

LinkState CTarvixDlg::Link() {
  std::optional<Outcome> lastOutcome;
  {
    std::lock_guard lock(pendingMutex_);
    lastOutcome = link_.lastOutcome;
  }
  return LinkStateOf(state_.connected.load() != 0, lastOutcome);
}

bool CTarvixDlg::PortStillConnected() const {
  // No lock: this thread alone replaces the port, and a lost device is an atomic mark. Waiting
  // for the lock here would wait for a poll while the operator waits for the window.
  return state_.port.port != nullptr && state_.port.port->IsConnected();
}

void CTarvixDlg::ReopenLostPort() {
  ResumeOnceSettled();
  // Only the line the last connect opened: a connect elsewhere has replaced openLine_, one that
  // failed has cleared it, and so has a settings command whose reopen found no device.
  if (!openLine_ || state_.connected.load() == 0 || PortStillConnected()) return;
  // Not a network port: a connect to a host that does not answer waits out its time-out, and
  // this runs on the UI thread. "连接" reopens it.
  if (IsNetworkPortName(openLine_->name)) return;
  const auto now = Clock::now();
  if (now < nextReopen_) return;
  nextReopen_ = now + kReopenPause;
  // Opened without its settle: polling waits for it instead, so the window keeps drawing.
  auto port = OpenHubLink(openLine_->name, openLine_->baud, openLine_->parity, openLine_->stopBits,
                          std::chrono::milliseconds(0));
  if (!port->IsConnected()) return;  // still away
  state_.SetPollingEnabled(false);
  {
    // Waits out a poll still under way on the lost port; the pages hold the shared port.
    std::lock_guard lock(state_.port.lock);
    state_.port.port = std::move(port);
  }
  reopenSettles_ = now + options_.settle;
  lastCommand_ = "端口已自动重新打开";
  ResumeOnceSettled();
}

void CTarvixDlg::ResumeOnceSettled() {
  if (!reopenSettles_ || Clock::now() < *reopenSettles_) return;
  reopenSettles_.reset();
  // A connect meanwhile has opened a port of its own and set the gate itself.
  if (state_.connected.load() != 0) state_.SetPollingEnabled(true);
}

void CTarvixDlg::ChangeBaudRate() {
  ChangeLineSetting(kBaudCommand);
}

void CTarvixDlg::ChangeParity() {
  ChangeLineSetting(kParityCommand);
}

void CTarvixDlg::ChangeLineSetting(const LineSettingCommand& command) {
  const int position = controls_.GetSelection(Main(command.newList));
  Outcome outcome;
  {
    WaitCursor wait(controls_);
    outcome = command.change(state_, position, options_.settle);
    // A frame that did not go out changes no setting, but the port has been reopened.
    if (outcome == Outcome::kGood) controls_.SetSelection(Main(command.connectList), position);
    if (outcome == Outcome::kGood || outcome == Outcome::kNotSent) AdoptReopenedPort();
  }
  lastCommand_ = outcome == Outcome::kOutOfRange
                     ? RefusedCommandText(command.name, command.noChoice)
                     : SettingsCommandText(command.name, command.valueText(position), outcome);
  if (outcome == Outcome::kGood && LineIsKept()) {
    // The next start's connect must reach the hub at the setting it now has.
    kept_.baud = static_cast<uint32_t>(state_.baudRate);
    kept_.parity = static_cast<uint8_t>(state_.paritySelection);
    KeepSettings();
  }
  OnStatusTimer();
}

void CTarvixDlg::ChangeAddress() {
  const std::string typed = controls_.GetText(Main(res::kNewAddressEdit));
  const int address = ReadInt(typed);
  Outcome outcome;
  {
    WaitCursor wait(controls_);
    outcome = ChangeHubAddress(state_, address);
  }
  lastCommand_ = SettingsCommandText("改地址", std::to_string(address), outcome);
  OnStatusTimer();
  if (outcome == Outcome::kOutOfRange) {
    controls_.MessageBox("address should be in 1~254", "");
    return;
  }
  if (outcome != Outcome::kGood) return;  // the hub keeps its old address
  for (Page1& page : pages_) page.busAddress = state_.busAddress.load();
  // As typed, trailing characters and all: the next connect reads it the same way.
  controls_.SetText(Main(res::kAddressEdit), typed);
  if (!LineIsKept()) return;
  kept_.address = state_.busAddress.load();
  KeepSettings();
}

bool CTarvixDlg::LineIsKept() const {
  return options_.keepExtraPort || portName.Get() != options_.extraPort;
}

void CTarvixDlg::AdoptReopenedPort() {
  // The settings command has put a new port into the shared port, connected or not; the pages
  // hold the shared port itself, so only the record of the open line needs bringing into line.
  for (Page1& page : pages_) page.port = &state_.port;
  // No lock: this thread put the port there, and its line settings never change.
  const HubLink* port = state_.port.port.get();
  if (port != nullptr && port->IsConnected()) {
    openLine_ = LineChoice{portName.Get(), port->Baud(), port->Parity(), port->StopBits()};
  } else {
    openLine_.reset();  // the next connect opens a port of its own
  }
}

void CTarvixDlg::OnZero(int page, int row) {
  if (page < 0 || page >= kPageCount) return;
  pages_[static_cast<std::size_t>(page)].OnZero(row);
}

void CTarvixDlg::ZeroCompleted(int channel, Outcome outcome) {
  lastCommand_ = ZeroCommandText(channel, outcome);
  OnStatusTimer();
}

void CTarvixDlg::OnSwitchDisplay() {
  const int channel = ReadInt(controls_.GetText(Main(res::kChannelEdit)));
  if (channel < 1 || channel > kChannelCount) {
    controls_.MessageBox("编号1~60", "");
    return;
  }
  state_.selectedChannel = channel - 1;
  {
    // Samples of the old channel still on their way would land after the reset.
    std::lock_guard lock(pendingMutex_);
    pending_.trend.clear();
  }
  trend_.ResetTrend();
  // The limit boxes belong to the channel shown: "设置上下限" would otherwise store the old
  // channel's limits for the new one.
  ShowLimits();
  kept_.channel = channel;
  KeepSettings();
}

void CTarvixDlg::OnSetRecordInterval() {
  const int interval = ReadInt(controls_.GetText(Main(res::kIntervalEdit)));
  if (interval < kMinRecordIntervalMs || interval > kMaxRecordIntervalMs) {
    controls_.MessageBox("间隔时间1s~360000000ms", "");
    return;
  }
  state_.SetRecordInterval(interval);
  kept_.recordIntervalMs = interval;
  KeepSettings();
}

void CTarvixDlg::OnSetLimits() {
  const auto index = static_cast<std::size_t>(state_.selectedChannel.load());
  const double upper = ReadDouble(controls_.GetText(Main(res::kUpperLimitEdit)));
  const double lower = ReadDouble(controls_.GetText(Main(res::kLowerLimitEdit)));
  const auto inRange = [](double limit) { return limit >= -kLimitRange && limit <= kLimitRange; };
  // A pair is stored whole or not at all: half of one would judge readings against limits
  // nobody set.
  if (!inRange(upper) || !inRange(lower)) {
    controls_.MessageBox("间隔需要在500mm~-500mm内", "");
    return;
  }
  // Compared as stored: two texts that differ beyond a float's digits are one limit.
  const auto storedUpper = static_cast<float>(upper);
  const auto storedLower = static_cast<float>(lower);
  if (storedUpper < storedLower) {
    controls_.MessageBox(kUpperBelowLower, "");
    return;
  }
  state_.upperLimits[index].store(storedUpper);
  state_.lowerLimits[index].store(storedLower);
  kept_.limits[index] = {storedUpper, storedLower};
  KeepSettings();
}

void CTarvixDlg::OnLimitsTable() {
  controls_.RunModal(res::kLimitsTableTemplate, [this] { limitsTable_.Opened(kept_.limits); });
  limitsTable_.Closed();
}

void CTarvixDlg::OnLimitsTableOk() {
  const std::optional<LimitTable> limits = limitsTable_.Checked();
  if (!limits) return;  // the table stays open on the bad cell's message
  ApplyLimits(*limits);
  controls_.EndModal(res::kLimitsTableTemplate, kOkResult);
}

void CTarvixDlg::OnLoadLimits() {
  limitsTable_.Load();
}

void CTarvixDlg::OnSaveLimits() {
  limitsTable_.Save();
}

void CTarvixDlg::ApplyLimits(const LimitTable& limits) {
  for (std::size_t i = 0; i < limits.size(); ++i) {
    state_.upperLimits[i].store(limits[i].upper);
    state_.lowerLimits[i].store(limits[i].lower);
  }
  kept_.limits = limits;
  ShowLimits();
  KeepSettings();
}

void CTarvixDlg::ShowLimits() {
  const auto index = static_cast<std::size_t>(state_.selectedChannel.load());
  controls_.SetText(Main(res::kUpperLimitEdit), FormatFixed3(state_.upperLimits[index].load()));
  controls_.SetText(Main(res::kLowerLimitEdit), FormatFixed3(state_.lowerLimits[index].load()));
}

void CTarvixDlg::OnPrecisionChange() {
  kept_.precision = controls_.GetSelection(Main(res::kPrecisionBox)) == 1
                        ? settings::Precision::kTenThousandth
                        : settings::Precision::kThousandth;
  state_.scale = settings::ScaleOf(kept_.precision);
  KeepSettings();
}

void CTarvixDlg::ToggleRecording() {
  const ControlId button = Main(res::kRecordButton);
  // A record that failed on the worker has already stopped; this press only acknowledges it.
  if (controls_.GetText(button) == kStopRecordCaption && !state_.recording.load()) {
    controls_.SetText(button, kRecordCaption);
    return;
  }
  const bool stopping = state_.recording.load() != 0;
  if (!stopping) rowsWritten_ = 0;
  const RecordToggle toggle = tarvix::ToggleRecording(state_, options_.recordDirectory);
  if (toggle.recording)
    recordFile_ = toggle.fileName.substr(toggle.fileName.find_last_of("/\\") + 1);
  controls_.SetText(button, toggle.recording ? kStopRecordCaption : kRecordCaption);
  OnStatusTimer();
  if (!toggle.error.empty()) {
    std::printf("record file: %s\n", toggle.error.c_str());
    std::fflush(stdout);
    controls_.MessageBox(
        stopping ? "记录文件关闭失败，最后的记录可能未保存" : "无法创建记录文件，未开始记录", "");
  }
}

void CTarvixDlg::RecordingFailed(const std::string& message) {
  controls_.Post([this, message] { OnRecordingFailed(message); });
}

void CTarvixDlg::OnRecordingFailed(const std::string& message) {
  std::printf("record file: %s\n", message.c_str());
  std::fflush(stdout);
  controls_.SetText(Main(res::kRecordButton),
                    state_.recording.load() ? kStopRecordCaption : kRecordCaption);
  OnStatusTimer();
  controls_.MessageBox("记录文件写入失败，记录已停止", "");
}

void CTarvixDlg::RowWritten() {
  rowsWritten_.fetch_add(1, std::memory_order_relaxed);
}

// ---- closing ----

void CTarvixDlg::OnOK() {
  Close(kOkResult, true);
}

void CTarvixDlg::OnCancel() {
  Close(kCancelResult, true);
}

void CTarvixDlg::OnClose() {
  Close(kCancelResult, false);
}

void CTarvixDlg::Close(int result, bool ask) {
  // A key pressed by mistake must not end a record under way.
  if (ask && state_.recording.load() != 0 && !controls_.AskYesNo(kQuitWhileRecording, "")) {
    return;
  }
  Shutdown();
  controls_.EndDialog(result);
}

void CTarvixDlg::Shutdown() {
  state_.Shutdown();
}

// ---- the cycles ----

void CTarvixDlg::CycleCompleted(const PollCycle& cycle) {
  std::lock_guard lock(pendingMutex_);
  if (cycle.started < link_.connected) return;
  link_.tally.Count(cycle.readings.outcome);
  link_.lastOutcome = cycle.readings.outcome;
  if (cycle.readings.outcome == Outcome::kGood) link_.lastReading = Clock::now();
  pending_.cycle = cycle;
  if (cycle.HasTrendSample()) {
    if (pending_.trend.size() == kHistoryLength) pending_.trend.erase(pending_.trend.begin());
    pending_.trend.push_back(cycle.sample);
  }
  // One task carries whatever piles up until the UI thread gets to it.
  if (pending_.posted) return;
  pending_.posted = true;
  controls_.Post([this] { DrainCycle(); });
}

void CTarvixDlg::DrainCycle() {
  Pending taken;
  {
    std::lock_guard lock(pendingMutex_);
    std::swap(taken, pending_);
  }
  if (taken.cycle) ShowCycle(*taken.cycle);
  for (float sample : taken.trend) trend_.PushTrendSample(sample);
}

void CTarvixDlg::ShowCycle(const PollCycle& cycle) {
  // A cycle that is not shown leaves the boxes' values as they were, as the trend does; they
  // go grey, since they are no longer readings of the latest poll.
  if (!cycle.shown) {
    MarkStale();
    return;
  }
  const Readings& readings = cycle.readings;
  const auto reading = [&](int index) -> std::optional<float> {
    if (!readings.IsReading(index)) return std::nullopt;
    return readings.values[static_cast<std::size_t>(index)];
  };
  const auto look = [&](int index, float value) {
    const auto i = static_cast<std::size_t>(index);
    return IsWithinLimits(value, state_.upperLimits[i].load(), state_.lowerLimits[i].load())
               ? ValueLook::kLive
               : ValueLook::kOutOfLimits;
  };
  for (int index = 0; index < kChannelCount; ++index) {
    const std::optional<float> value = reading(index);
    const int channel = index + 1;
    const std::optional<ControlId> id =
        pages_[static_cast<std::size_t>(index / kChannelsPerPage)].BoxOf(channel);
    ShowBox(*id, pageBoxes_[static_cast<std::size_t>(index)], value,
            value ? look(index, *value) : ValueLook::kEmpty);
  }
  const std::optional<float> large =
      readings.IsReading(cycle.selectedChannel) ? std::optional<float>(cycle.sample) : std::nullopt;
  ShowBox(Main(res::kLargeDisplay), largeBox_, large,
          large ? look(cycle.selectedChannel, *large) : ValueLook::kEmpty);
  outOfLimits_ =
      OutOfLimitsText(ChannelsOutOfLimits(readings, state_.upperLimits, state_.lowerLimits));
  limitsTable_.ShowReadings(readings, state_.upperLimits, state_.lowerLimits);
}

void CTarvixDlg::ShowBox(ControlId id, Box& box, std::optional<float> value, ValueLook look) {
  std::string text = value ? FormatFixed6(*value) : std::string();
  if (text != box.text) {
    controls_.SetText(id, text);
    box.text = std::move(text);
  }
  if (look != box.look) {
    controls_.SetLook(id, look);
    box.look = look;
  }
}

void CTarvixDlg::MarkStale() {
  // Stale values are no live readings: none of them counts as out of limits.
  outOfLimits_.clear();
  limitsTable_.ShowReadings(std::nullopt, state_.upperLimits, state_.lowerLimits);
  const auto stale = [this](ControlId id, Box& box) {
    if (box.look == ValueLook::kLive || box.look == ValueLook::kOutOfLimits) {
      controls_.SetLook(id, ValueLook::kStale);
      box.look = ValueLook::kStale;
    }
  };
  for (int index = 0; index < kChannelCount; ++index) {
    stale(*pages_[static_cast<std::size_t>(index / kChannelsPerPage)].BoxOf(index + 1),
          pageBoxes_[static_cast<std::size_t>(index)]);
  }
  stale(Main(res::kLargeDisplay), largeBox_);
}

void CTarvixDlg::ForgetShownReadings() {
  outOfLimits_.clear();
  limitsTable_.ShowReadings(std::nullopt, state_.upperLimits, state_.lowerLimits);
  for (int index = 0; index < kChannelCount; ++index) {
    ShowBox(*pages_[static_cast<std::size_t>(index / kChannelsPerPage)].BoxOf(index + 1),
            pageBoxes_[static_cast<std::size_t>(index)], std::nullopt, ValueLook::kEmpty);
  }
  ShowBox(Main(res::kLargeDisplay), largeBox_, std::nullopt, ValueLook::kEmpty);
}

// ---- the status line ----

StatusSnapshot CTarvixDlg::Snapshot() {
  StatusSnapshot status;
  const auto now = Clock::now();
  {
    std::lock_guard lock(pendingMutex_);
    status.tally = link_.tally;
    status.lastOutcome = link_.lastOutcome;
    if (link_.lastReading) {
      status.secondsSinceReading = std::chrono::duration<double>(now - *link_.lastReading).count();
    }
  }
  if (now - rateSince_ >= std::chrono::seconds(1)) {
    const uint64_t polls = status.tally.Total();
    pollsPerSecond_ = static_cast<double>(polls - pollsAtRateSince_) /
                      std::chrono::duration<double>(now - rateSince_).count();
    rateSince_ = now;
    pollsAtRateSince_ = polls;
  }
  status.link = LinkStateOf(state_.connected.load() != 0, status.lastOutcome);
  status.notConnectedReason = notConnectedReason_;
  status.port = portName.Get();
  status.baud = state_.baudRate;
  const int parity = state_.paritySelection;
  status.parity = parity >= 0 && parity < static_cast<int>(std::size(kParities))
                      ? kParities[static_cast<std::size_t>(parity)]
                      : kParities[0];
  status.address = state_.busAddress.load();
  status.pollsPerSecond = pollsPerSecond_;
  status.recording = state_.recording.load() != 0;
  status.recordFile = recordFile_;
  status.rowsWritten = rowsWritten_.load(std::memory_order_relaxed);
  status.lastCommand = lastCommand_;
  status.settingsNote = settingsNote_;
  status.outOfLimits = outOfLimits_;
  return status;
}

void CTarvixDlg::OnStatusTimer() {
  ReopenLostPort();
  std::string text = FormatStatusLine(Snapshot());
  if (text == statusText_) return;
  controls_.SetText(Main(res::kStatusLine), text);
  statusText_ = std::move(text);
}

}  // namespace tarvix::dialog
