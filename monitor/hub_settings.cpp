#include "monitor/hub_settings.h"

#include "hub/transactions.h"

namespace tarvix {
namespace {

// Polling comes back at the end of a settings command, whatever happened.
class ResumePolling {
 public:
  explicit ResumePolling(MonitorState& state) : state_(state) {}
  ~ResumePolling() { state_.SetPollingEnabled(true); }
  ResumePolling(const ResumePolling&) = delete;
  ResumePolling& operator=(const ResumePolling&) = delete;

 private:
  MonitorState& state_;
};

bool Connected(const MonitorState& state) {
  return state.connected.load() != 0;
}

SettingsOutcome SendThenReopen(MonitorState& state, const Frame& frame, uint32_t baud,
                               int paritySelection, std::chrono::milliseconds settle) {
  ResumePolling resume(state);
  // A port lost after a failed reopen gets no frame, but is reopened all the same.
  const bool sent = SendSettingsFrame(frame, state.port, state);
  state.baudRate = static_cast<int32_t>(baud);
  state.paritySelection = paritySelection;
  ReopenPort(state, baud, paritySelection, settle);
  return sent ? SettingsOutcome::kSent : SettingsOutcome::kNotSent;
}

}  // namespace

SettingsOutcome ChangeHubBaudRate(MonitorState& state, int listPosition,
                                  std::chrono::milliseconds settle) {
  if (!Connected(state)) return SettingsOutcome::kNotConnected;
  const Frame frame =
      BuildSetBaudFrame(state.busAddress.load(), static_cast<uint8_t>(listPosition & 0xFF));
  return SendThenReopen(state, frame, BaudForSelection(listPosition), state.paritySelection,
                        settle);
}

SettingsOutcome ChangeHubParity(MonitorState& state, int listPosition,
                                std::chrono::milliseconds settle) {
  if (!Connected(state)) return SettingsOutcome::kNotConnected;
  const Frame frame =
      BuildSetParityFrame(state.busAddress.load(), static_cast<uint8_t>(listPosition & 0xFF));
  return SendThenReopen(state, frame, static_cast<uint32_t>(state.baudRate), listPosition, settle);
}

SettingsOutcome ChangeHubAddress(MonitorState& state, int newAddress) {
  if (newAddress < kMinHubAddress || newAddress > kMaxHubAddress) {
    return SettingsOutcome::kOutOfRange;
  }
  if (!Connected(state)) return SettingsOutcome::kNotConnected;
  ResumePolling resume(state);
  const auto address = static_cast<uint8_t>(newAddress);
  if (!SendSettingsFrame(BuildSetAddressFrame(state.busAddress.load(), address), state.port,
                         state)) {
    return SettingsOutcome::kNotSent;
  }
  state.busAddress.store(address);
  return SettingsOutcome::kSent;
}

void ReopenPort(MonitorState& state, uint32_t baud, int paritySelection,
                std::chrono::milliseconds settle) {
  std::lock_guard lock(state.port.lock);
  state.port.port.reset();  // closes the device before it is opened again
  const LineSettings line = ParityForSelection(paritySelection);
  state.port.port = std::make_unique<SerialPort>(baud, line.parity, line.stopBits, settle);
  state.connected.store(1);
}

}  // namespace tarvix
