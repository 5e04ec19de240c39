#include "dialog/tarvix_dlg.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "dialog/record_folder.h"
#include "dialog/text_number.h"
#include "dialog/wait_cursor.h"
#include "monitor/hub_settings.h"
#include "monitor/readings_view.h"
#include "monitor/recorder.h"
#include "monitor/text_format.h"
#include "res/resource_ids.h"
#include "res/templates.h"
#include "res/texts.h"

namespace tarvix::dialog {
namespace {

using Clock = std::chrono::steady_clock;

using res::TextId;

// Connect talks to any address a request frame can carry but the broadcast 0; the address
// command (kMaxHubAddress) sets only 1 to 254, the range the hub's address register takes.
constexpr int kMinAddress = 1;
constexpr int kMaxAddress = 255;
constexpr double kLimitRange = 500.0;
constexpr int kAboutCommandMask = 0xFFF0;

// By the hub's parity codes.
constexpr TextId kParities[] = {TextId::kParityNone, TextId::kParityOdd, TextId::kParityEven};

constexpr ControlId Main(int control) {
  return {res::kMainTemplate, control};
}

}  // namespace

// The baud rate and the parity are changed alike: a new value chosen in its list is written
// to the hub, and the connect list beside it follows.
struct CTarvixDlg::LineSettingCommand {
  int newList;
  int connectList;
  res::TextId name;  // its button's
  res::TextId noChoice;
  Outcome (*change)(MonitorState& state, int position, std::chrono::milliseconds settle);
  std::string (*valueText)(int position);  // a position the change took
};

namespace {

constexpr CTarvixDlg::LineSettingCommand kBaudCommand = {
    res::kNewBaudBox,
    res::kBaudBox,
    TextId::kChangeBaud,
    TextId::kNoBaudChosen,
    [](MonitorState& state, int position, std::chrono::milliseconds settle) {
      return ChangeHubBaudRate(state, position, settle);
    },
    [](int position) { return std::to_string(*BaudForCode(position)); }};
constexpr CTarvixDlg::LineSettingCommand kParityCommand = {
    res::kNewParityBox,
    res::kParityBox,
    TextId::kChangeParity,
    TextId::kNoParityChosen,
    [](MonitorState& state, int position, std::chrono::milliseconds settle) {
      return ChangeHubParity(state, position, settle);
    },
    [](int position) {
      return std::string(res::Text(kParities[static_cast<std::size_t>(position)]));
    }};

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
      tabMarks_(controls, Main(res::kTabControl)),
      pages_(MakePages(controls, std::make_index_sequence<kPageCount>{})),
      spc_(controls),
      limitsTable_(controls),
      parts_(controls, state_, kept_.parts, publishing_) {}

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
  FillPortList();
  publishing_.Start(options_.broker, kept_, state_, *this);
  state_.Start(publishing_.Reports(*this));  // both workers idle behind closed gates
  state_.selectedChannel = kept_.channel - 1;
  if (options_.limits) kept_.limits = *options_.limits;
  state_.limits.SetTable(kept_.limits);

  controls_.SetText(Main(res::kChannelEdit), std::to_string(kept_.channel));
  controls_.SetText(Main(res::kIntervalEdit), std::to_string(kept_.recordIntervalMs));
  ShowLimits();
  state_.SetRecordInterval(kept_.recordIntervalMs);

  trend_.SetupTrendChart(TrendSubjectNow());
  for (const TextId entry : kTrendScaleEntries) {
    controls_.AddEntry(Main(res::kTrendScaleBox), res::Text(entry));
  }
  controls_.SetSelection(Main(res::kTrendScaleBox), static_cast<int>(kept_.trendScale));

  for (int box : {res::kBaudBox, res::kNewBaudBox}) {
    for (const uint32_t baud : kBaudRates) controls_.AddEntry(Main(box), std::to_string(baud));
    controls_.SetSelection(Main(box), BaudCodeFor(kept_.baud).value_or(*BaudCodeFor(kDefaultBaud)));
  }
  for (int box : {res::kParityBox, res::kNewParityBox}) {
    for (const TextId parity : kParities) controls_.AddEntry(Main(box), res::Text(parity));
    controls_.SetSelection(Main(box), kept_.parity);
  }
  controls_.SetText(Main(res::kAddressEdit), std::to_string(kept_.address));
  controls_.SetText(Main(res::kNewAddressEdit), std::to_string(kept_.address));

  controls_.SetFont(Main(res::kLargeDisplay), FontSpec{});
  for (int k = 0; k < kPageCount; ++k) pages_[static_cast<std::size_t>(k)].pageIndex = k;

  controls_.AddEntry(Main(res::kPrecisionBox), res::Text(TextId::kThousandth));
  controls_.AddEntry(Main(res::kPrecisionBox), res::Text(TextId::kTenThousandth));
  const bool fine = kept_.precision == settings::Precision::kTenThousandth;
  controls_.SetSelection(Main(res::kPrecisionBox), fine ? 1 : 0);
  state_.scale = settings::ScaleOf(kept_.precision);
  parts_.Start();

  // The texts are already in this language; the next start takes it without the flag.
  const bool newLanguage = options_.language && kept_.language != options_.language;
  if (newLanguage) kept_.language = options_.language;
  // The limits the window starts with are its own now.
  if (newLanguage || options_.limits) KeepSettings();
  OnStatusTimer();
  controls_.SetWaitCursor(false);
  return true;
}

void CTarvixDlg::LoadSettings() {
  if (!options_.settingsFile) return;
  const std::filesystem::path& file = *options_.settingsFile;
  if (file.empty()) {
    settingsNote_ = SettingsNotKeptText();
    return;
  }
  const settings::SettingsRead read = settings::ReadSettingsFile(file);
  settingsUnreadable_ = read.error;
  settings::StationLoad load = settings::LoadStation(read);
  kept_ = load.settings;
  if (!load.problems.empty()) {
    settingsNote_ = SettingsProblemText(settings::PathText(file), load.problems.front().line);
  }
  // The status line names the first; each is told here, with its key.
  for (const settings::StationProblem& problem : load.problems) {
    std::string where = settings::PathText(file);
    if (problem.line > 0) where += ", line " + std::to_string(problem.line);
    if (!problem.key.empty()) where += " (" + problem.key + ")";
    std::printf("settings file: %s: %s\n", where.c_str(), problem.what.c_str());
  }
  std::fflush(stdout);
  // Said now, not at the first command that would have kept something.
  if (const std::string error = settings::CheckWritable(file); !error.empty()) {
    std::printf("settings file: %s\n", error.c_str());
    std::fflush(stdout);
    settingsNote_ = SettingsNotKeptText();
  }
}

void CTarvixDlg::KeepSettings() {
  if (!options_.settingsFile) return;
  std::string error;
  if (options_.settingsFile->empty()) {
    error = SettingsNotKeptText();
  } else if (!settingsUnreadable_.empty()) {
    // What it holds may be all of the user's settings (a file too large for us, say).
    error = "not saved: " + settings::PathText(*options_.settingsFile) + " could not be read (" +
            settingsUnreadable_ + "), and is left as it is";
  } else {
    error = settings::SaveStation(*options_.settingsFile, kept_);
  }
  if (!error.empty()) {
    std::printf("settings file: %s\n", error.c_str());
    std::fflush(stdout);
    settingsNote_ = SettingsNotKeptText();
  } else if (settingsNote_ == SettingsNotKeptText()) {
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
  // The command line's port wins over the kept one: it is the operator's choice of now.
  const std::string& wanted = options_.extraPort.empty() ? kept_.port : options_.extraPort;
  const int extra = wanted.empty() ? -1 : PortEntry(wanted, true);
  controls_.SetSelection(box, extra >= 0 ? extra : (controls_.EntryCount(box) > 0 ? 0 : -1));
}

int CTarvixDlg::PortEntry(const std::string& name, bool add) {
  const ControlId box = Main(res::kPortBox);
  const auto find = [&] {
    for (int i = 0; i < controls_.EntryCount(box); ++i) {
      if (controls_.EntryText(box, i) == name) return i;
    }
    return -1;
  };
  if (add && find() < 0) controls_.AddEntry(box, name);
  return find();
}

void CTarvixDlg::KeepInPortList(const std::string& name) {
  // No system lists a device server: a typed one would have to be typed again at each connect.
  if (!IsNetworkPortName(name) || PortEntry(name, false) >= 0) return;
  controls_.SetSelection(Main(res::kPortBox), PortEntry(name, true));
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

void CTarvixDlg::OnSpc() {
  spc_.Run(RecordFolder(), state_.limits.Table(), state_.selectedChannel.load() + 1);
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
    controls_.MessageBox(res::Text(TextId::kConnectAddressRange), "");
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
    refusal = res::Text(TextId::kNoBaudChosen);
  } else if (parityIndex < 0 || parityIndex >= static_cast<int>(std::size(kParities))) {
    refusal = res::Text(TextId::kNoParityChosen);
  } else {
    const bool named = portName.Set(name);
    if (!named) {
      refusal = res::Text(name.empty() ? TextId::kNoPortChosen : TextId::kPortNameTooLong);
    }
    // A refused connect leaves the line open now polling at its own settings.
    if (named || !state_.link.Connected()) {
      state_.baudRate = static_cast<int32_t>(*BaudForCode(baudIndex));
      state_.paritySelection = parityIndex;
      state_.busAddress = static_cast<uint8_t>(address);
    }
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
    parts_.Forget();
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
    state_.link.Opened();
    publishing_.FollowAddress(address);
    state_.SetPollingEnabled(true);
    KeepInPortList(name);
    if (LineIsKept()) {
      kept_.port = name;
      kept_.baud = static_cast<uint32_t>(state_.baudRate);
      kept_.parity = static_cast<uint8_t>(parityIndex);
      kept_.address = address;
      KeepSettings();
    }
    OnStatusTimer();
    controls_.MessageBox(res::Text(TextId::kConnected), res::Text(TextId::kConnectNotice));
    return;
  }
  if (refusal.empty()) {
    // A port replaced by one that did not open polls no more: what is shown is not current.
    MarkStale();
  } else {
    // Nothing was opened or closed: a port open now goes on polling, and the status line says
    // why the connect did not happen, connected or not.
    notConnectedReason_ = refusal;
    if (state_.link.Connected()) lastCommand_ = res::Format(TextId::kConnectRefused, {refusal});
  }
  OnStatusTimer();
  wait.Restore();
  controls_.MessageBox(res::Text(TextId::kConnectFailed), res::Text(TextId::kConnectNotice));
}

bool CTarvixDlg::OpenPort(const LineChoice& choice) {
  // The same choices keep the port, unless its device went away (unplugged, hung up): then
  // only a new port reaches the device that came back under the same name.
  if (openLine_ && *openLine_ == choice && state_.link.State() != LinkState::kPortLost) return true;
  networkReopen_.Abandon();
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
    state_.link.Closed();
    notConnectedReason_ = OpenErrorWords(port->OpenFailure());
    return false;
  }
  state_.port.port = std::move(port);
  openLine_ = choice;
  return true;
}

void CTarvixDlg::ReopenLostPort() {
  ResumeOnceSettled();
  // Only the line the last connect opened: a connect elsewhere has replaced openLine_, one that
  // failed has cleared it, and so has a settings command whose reopen found no device.
  if (!openLine_ || state_.link.State() != LinkState::kPortLost) {
    networkReopen_.Reset();
    reconnecting_.clear();
    return;
  }
  if (IsNetworkPortName(openLine_->name)) {
    ReconnectNetworkPort();
    return;
  }
  const auto now = Clock::now();
  if (now < nextReopen_) return;
  nextReopen_ = now + kReopenPause;
  // Opened without its settle: polling waits for it instead, so the window keeps drawing.
  auto port = OpenHubLink(openLine_->name, openLine_->baud, openLine_->parity, openLine_->stopBits,
                          std::chrono::milliseconds(0));
  if (!port->IsConnected()) return;  // still away
  PutReopenedPort(std::move(port), options_.settle, TextId::kPortReopened);
}

void CTarvixDlg::ReconnectNetworkPort() {
  // A connect to a host that does not answer waits out its time-out: not on this thread.
  const LineChoice line = *openLine_;
  const bool began = networkReopen_.Try(
      [line](const OpenAbort& abort) {
        return OpenHubLink(line.name, line.baud, line.parity, line.stopBits,
                           std::chrono::milliseconds(0), &abort);
      },
      [this, line](std::unique_ptr<HubLink> port) { AdoptReconnectedPort(line, std::move(port)); });
  if (began) reconnecting_ = res::Text(TextId::kReconnecting);
}

void CTarvixDlg::AdoptReconnectedPort(const LineChoice& line, std::unique_ptr<HubLink> port) {
  // Whatever replaces the lost port abandons the attempt first; this guards the line itself.
  if (openLine_ != line || state_.link.State() != LinkState::kPortLost) return;
  if (port->IsConnected()) {
    // The device server's line is at rest: nothing to settle.
    PutReopenedPort(std::move(port), std::chrono::milliseconds(0), TextId::kReconnected);
  } else {
    reconnecting_ = res::Format(TextId::kReconnectingAfter, {OpenErrorWords(port->OpenFailure())});
  }
  OnStatusTimer();
}

void CTarvixDlg::PutReopenedPort(std::unique_ptr<HubLink> port, std::chrono::milliseconds settle,
                                 TextId said) {
  state_.SetPollingEnabled(false);
  {
    // Waits out a poll still under way on the lost port; the pages hold the shared port.
    std::lock_guard lock(state_.port.lock);
    state_.port.port = std::move(port);
  }
  state_.link.Opened();
  reopenSettles_ = Clock::now() + settle;
  lastCommand_ = res::Text(said);
  ResumeOnceSettled();
}

void CTarvixDlg::ResumeOnceSettled() {
  if (!reopenSettles_ || Clock::now() < *reopenSettles_) return;
  reopenSettles_.reset();
  // A connect meanwhile has opened a port of its own and set the gate itself.
  if (state_.link.Connected()) state_.SetPollingEnabled(true);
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
    // The command opens a port of its own at the new setting.
    networkReopen_.Abandon();
    outcome = command.change(state_, position, options_.settle);
    // A frame that did not go out changes no setting, but the port has been reopened.
    if (outcome == Outcome::kGood) controls_.SetSelection(Main(command.connectList), position);
    if (outcome == Outcome::kGood || outcome == Outcome::kNotSent) AdoptReopenedPort();
  }
  lastCommand_ =
      outcome == Outcome::kOutOfRange
          ? RefusedCommandText(res::Text(command.name), res::Text(command.noChoice))
          : SettingsCommandText(res::Text(command.name), command.valueText(position), outcome);
  if (outcome == Outcome::kGood && IsNetworkPortName(portName.Get())) {
    // The hub's line has changed; only the device server's operator can change its side.
    lastCommand_ += res::Text(TextId::kDeviceServerMustMatch);
  }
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
  lastCommand_ =
      SettingsCommandText(res::Text(TextId::kChangeAddress), std::to_string(address), outcome);
  OnStatusTimer();
  if (outcome == Outcome::kOutOfRange) {
    controls_.MessageBox(res::Text(TextId::kHubAddressRange), "");
    return;
  }
  if (outcome != Outcome::kGood) return;  // the hub keeps its old address
  for (Page1& page : pages_) page.busAddress = state_.busAddress.load();
  publishing_.FollowAddress(state_.busAddress.load());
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
  if (port != nullptr && state_.link.State() != LinkState::kPortLost) {
    openLine_ = LineChoice{portName.Get(), port->Baud(), port->Parity(), port->StopBits()};
  } else {
    openLine_.reset();  // the next connect opens a port of its own
  }
}

void CTarvixDlg::OnMeasure() {
  ReportParts(parts_.Measure(RecordFolder()));
}

void CTarvixDlg::OnTriggerChange() {
  ReportParts(parts_.ChooseTrigger());
}

void CTarvixDlg::OnResetParts() {
  ReportParts(parts_.Reset());
}

void CTarvixDlg::ReportParts(const PartNews& news) {
  if (!news.words.empty()) lastCommand_ = news.words;
  if (news.keep) KeepSettings();
  OnStatusTimer();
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
    controls_.MessageBox(res::Text(TextId::kChannelRange), "");
    return;
  }
  state_.selectedChannel = channel - 1;
  {
    // Samples of the old channel still on their way would land after the reset.
    std::lock_guard lock(pendingMutex_);
    pending_.trend.clear();
    trendChannel_ = channel - 1;
  }
  trend_.ShowSubject(TrendSubjectNow());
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
    controls_.MessageBox(res::Text(TextId::kIntervalRange), "");
    return;
  }
  state_.SetRecordInterval(interval);
  kept_.recordIntervalMs = interval;
  KeepSettings();
}

void CTarvixDlg::OnSetLimits() {
  const int index = state_.selectedChannel.load();
  const double upper = ReadDouble(controls_.GetText(Main(res::kUpperLimitEdit)));
  const double lower = ReadDouble(controls_.GetText(Main(res::kLowerLimitEdit)));
  const auto inRange = [](double limit) { return limit >= -kLimitRange && limit <= kLimitRange; };
  // A pair is stored whole or not at all: half of one would judge readings against limits
  // nobody set.
  if (!inRange(upper) || !inRange(lower)) {
    controls_.MessageBox(res::Text(TextId::kLimitRange), "");
    return;
  }
  // Compared as stored: two texts that differ beyond a float's digits are one limit.
  const auto storedUpper = static_cast<float>(upper);
  const auto storedLower = static_cast<float>(lower);
  if (storedUpper < storedLower) {
    controls_.MessageBox(res::Text(TextId::kUpperBelowLower), "");
    return;
  }
  state_.limits.SetChannel(index, {storedUpper, storedLower});
  kept_.limits[static_cast<std::size_t>(index)] = {storedUpper, storedLower};
  trend_.ShowSubject(TrendSubjectNow());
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
  state_.limits.SetTable(limits);
  kept_.limits = limits;
  ShowLimits();
  KeepSettings();
}

void CTarvixDlg::ShowLimits() {
  // Three decimals, as the boxes always showed them, unless a limit has more (from the table or
  // a file): then all of it, or "设置上下限" after a change of the other box would round it.
  const auto text = [](float limit) {
    std::string fixed = FormatFixed3(limit);
    return static_cast<float>(ReadDouble(fixed)) == limit ? fixed : ExactLimitText(limit);
  };
  const LimitPair limits = state_.limits.Channel(state_.selectedChannel.load());
  controls_.SetText(Main(res::kUpperLimitEdit), text(limits.upper));
  controls_.SetText(Main(res::kLowerLimitEdit), text(limits.lower));
}

void CTarvixDlg::OnPrecisionChange() {
  kept_.precision = controls_.GetSelection(Main(res::kPrecisionBox)) == 1
                        ? settings::Precision::kTenThousandth
                        : settings::Precision::kThousandth;
  state_.scale = settings::ScaleOf(kept_.precision);
  KeepSettings();
}

void CTarvixDlg::OnTrendScaleChange() {
  kept_.trendScale = controls_.GetSelection(Main(res::kTrendScaleBox)) == 1
                         ? settings::TrendScale::kFitted
                         : settings::TrendScale::kFixed;
  trend_.ShowSubject(TrendSubjectNow());
  KeepSettings();
}

TrendSubject CTarvixDlg::TrendSubjectNow() {
  const int index = state_.selectedChannel.load();
  const LimitPair limits = state_.limits.Channel(index);
  // Under --defaults the chart stays as bare as the window has always drawn it.
  return {kept_.trendScale, index + 1, limits.upper, limits.lower,
          options_.settingsFile.has_value()};
}

void CTarvixDlg::ToggleRecording() {
  const ControlId button = Main(res::kRecordButton);
  // A record that failed on the worker has already stopped; this press only acknowledges it.
  if (controls_.GetText(button) == res::Text(TextId::kStopRecord) && !state_.recording.load()) {
    controls_.SetText(button, res::Text(TextId::kRecord));
    return;
  }
  const bool stopping = state_.recording.load() != 0;
  // The count starts before the record does: its first row may be written before the toggle
  // returns. A start that fails keeps the last record's count.
  const uint64_t lastRows = stopping ? rowsWritten_.load() : rowsWritten_.exchange(0);
  const RecordToggle toggle = tarvix::ToggleRecording(state_, RecordFolder());
  if (toggle.recording) {
    recordFile_ = WholePath(toggle.fileName);
  } else if (!stopping) {
    rowsWritten_ = lastRows;
  }
  controls_.SetText(button, res::Text(toggle.recording ? TextId::kStopRecord : TextId::kRecord));
  OnStatusTimer();
  if (!toggle.error.empty()) {
    std::printf("record file: %s\n", toggle.error.c_str());
    std::fflush(stdout);
    controls_.MessageBox(stopping ? std::string(res::Text(TextId::kCannotCloseRecord))
                                  : RecordNotStartedText(RecordFolder()),
                         "");
  }
}

void CTarvixDlg::OnChooseRecordFolder() {
  const std::optional<std::string> folder =
      controls_.ChooseFolder(res::Text(TextId::kRecordFolderCaption), RecordFolder());
  if (!folder) return;
  // The record under way stays where it began; the next one goes to the new folder.
  kept_.recordFolder = *folder;
  lastCommand_ = RecordFolderText(*folder);
  KeepSettings();
  OnStatusTimer();
}

void CTarvixDlg::RecordingFailed(const std::string& message) {
  controls_.Post([this, message] { OnRecordingFailed(message); });
}

void CTarvixDlg::OnRecordingFailed(const std::string& message) {
  std::printf("record file: %s\n", message.c_str());
  std::fflush(stdout);
  controls_.SetText(Main(res::kRecordButton),
                    res::Text(state_.recording.load() ? TextId::kStopRecord : TextId::kRecord));
  OnStatusTimer();
  controls_.MessageBox(res::Text(TextId::kRecordWriteFailed), "");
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
  if (ask && state_.recording.load() != 0 &&
      !controls_.AskYesNo(res::Text(TextId::kQuitWhileRecording), "")) {
    return;
  }
  Shutdown();
  controls_.EndDialog(result);
}

void CTarvixDlg::Shutdown() {
  networkReopen_.Abandon();
  state_.Shutdown();
  publishing_.Stop();  // after the last poll was queued
}

// ---- the cycles ----

void CTarvixDlg::CycleCompleted(const PollCycle& cycle) {
  std::lock_guard lock(pendingMutex_);
  if (cycle.started < link_.connected) return;
  if (parts_.Feed(cycle)) {
    controls_.Post([this] { ReportParts(parts_.TakeFired(RecordFolder())); });
  }
  link_.tally.Count(cycle.readings.outcome);
  if (cycle.readings.outcome == Outcome::kGood) link_.lastReading = Clock::now();
  pending_.cycle = cycle;
  // A worker that read the selection before a switch may report after it.
  if (cycle.HasTrendSample() && (!trendChannel_ || cycle.selectedChannel == *trendChannel_)) {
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
  // Limits set elsewhere (the limits table) refit the axis with the next readings.
  trend_.ShowSubject(TrendSubjectNow());
  for (float sample : taken.trend) trend_.PushTrendSample(sample);
  if (taken.cycle) {
    controls_.PostponeStatusTimer();
    if (Clock::now() - statusRefreshed_ >= kStatusRefresh) OnStatusTimer();
  }
}

void CTarvixDlg::ShowCycle(const PollCycle& cycle) {
  // A cycle that is not shown leaves the boxes' values as they were, as the trend does; they
  // go grey, since they are no longer readings of the latest poll.
  if (!cycle.shown) {
    MarkStale();
    return;
  }
  const Readings& readings = cycle.readings;
  // One table for the whole cycle: the boxes, the list and the table judge alike.
  const LimitTable limits = state_.limits.Table();
  const auto reading = [&](int index) -> std::optional<float> {
    if (!readings.IsReading(index)) return std::nullopt;
    return readings.values[static_cast<std::size_t>(index)];
  };
  const auto look = [&](int index, float value) {
    const LimitPair& pair = limits[static_cast<std::size_t>(index)];
    return IsWithinLimits(value, pair.upper, pair.lower) ? ValueLook::kLive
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
  const std::vector<int> outOfLimits = ChannelsOutOfLimits(readings, limits);
  outOfLimits_ = OutOfLimitsText(outOfLimits, res::Text(TextId::kOutOfLimits));
  tabMarks_.Show(outOfLimits);
  limitsTable_.ShowReadings(readings, limits);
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
  tabMarks_.Show({});
  limitsTable_.ShowReadings(std::nullopt, state_.limits.Table());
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
  tabMarks_.Show({});
  limitsTable_.ShowReadings(std::nullopt, state_.limits.Table());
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
  const Link::Status link = state_.link.Now();
  status.link = link.state;
  status.lastOutcome = link.lastOutcome;
  status.notConnectedReason = notConnectedReason_;
  status.port = portName.Get();
  status.baud = state_.baudRate;
  const int parity = state_.paritySelection;
  status.parity = res::Text(parity >= 0 && parity < static_cast<int>(std::size(kParities))
                                ? kParities[static_cast<std::size_t>(parity)]
                                : kParities[0]);
  status.address = state_.busAddress.load();
  status.pollsPerSecond = pollsPerSecond_;
  status.recording = state_.recording.load() != 0;
  status.recordFile = recordFile_;
  status.rowsWritten = rowsWritten_.load(std::memory_order_relaxed);
  status.lastCommand = reconnecting_.empty() ? lastCommand_ : reconnecting_;
  status.settingsNote = settingsNote_;
  status.outOfLimits = outOfLimits_;
  status.broker = publishing_.Text();
  return status;
}

void CTarvixDlg::OnStatusTimer() {
  statusRefreshed_ = Clock::now();
  ReopenLostPort();
  std::string text = FormatStatusLine(Snapshot());
  if (text == statusText_) return;
  controls_.SetText(Main(res::kStatusLine), text);
  statusText_ = std::move(text);
}

}  // namespace tarvix::dialog
