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

Outcome SendThenReopen(MonitorState& state, const Frame& frame, uint32_t baud, int paritySelection,
                       std::chrono::milliseconds settle) {
  ResumePolling resume(state);
  // No frame reached the hub: it still talks at the old settings, so the port is reopened at
  // those, which reaches a device that has come back since it was lost.
  if (const Outcome sent = SendSettingsFrame(frame, state.port, state); sent != Outcome::kGood) {
    ReopenPort(state, static_cast<uint32_t>(state.baudRate), state.paritySelection, settle);
    return sent;
  }
  state.baudRate = static_cast<int32_t>(baud);
  state.paritySelection = paritySelection;
  ReopenPort(state, baud, paritySelection, settle);
  return Outcome::kGood;
}

}  // namespace

Outcome ChangeHubBaudRate(MonitorState& state, int listPosition, std::chrono::milliseconds settle) {
  // A typed text selects no entry: the hub's settings are never written with a code it does
  // not define.
  if (!BaudForCode(listPosition)) return Outcome::kOutOfRange;
  if (!state.link.Connected()) return Outcome::kNotConnected;
  const Frame frame =
      BuildSetBaudFrame(state.busAddress.load(), static_cast<uint8_t>(listPosition & 0xFF));
  return SendThenReopen(state, frame, BaudForSelection(listPosition), state.paritySelection,
                        settle);
}

Outcome ChangeHubParity(MonitorState& state, int listPosition, std::chrono::milliseconds settle) {
  if (listPosition < 0 || listPosition >= static_cast<int>(kParityChoices.size())) {
    return Outcome::kOutOfRange;
  }
  if (!state.link.Connected()) return Outcome::kNotConnected;
  const Frame frame =
      BuildSetParityFrame(state.busAddress.load(), static_cast<uint8_t>(listPosition & 0xFF));
  return SendThenReopen(state, frame, static_cast<uint32_t>(state.baudRate), listPosition, settle);
}

Outcome ChangeHubAddress(MonitorState& state, int newAddress) {
  if (newAddress < kMinHubAddress || newAddress > kMaxHubAddress) return Outcome::kOutOfRange;
  if (!state.link.Connected()) return Outcome::kNotConnected;
  ResumePolling resume(state);
  const auto address = static_cast<uint8_t>(newAddress);
  if (const Outcome sent = SendSettingsFrame(BuildSetAddressFrame(state.busAddress.load(), address),
                                             state.port, state);
      sent != Outcome::kGood) {
    return sent;
  }
  state.busAddress.store(address);
  return Outcome::kGood;
}

void ReopenPort(MonitorState& state, uint32_t baud, int paritySelection,
                std::chrono::milliseconds settle) {
  std::lock_guard lock(state.port.lock);
  state.port.port.reset();  // closes the device before it is opened again
  const LineSettings line = ParityForSelection(paritySelection);
  state.port.port = OpenHubLink(portName.Get(), baud, line.parity, line.stopBits, settle);
  state.link.Opened();
}

}  // namespace tarvix
