// The hub's two recurring exchanges and the polling pause.
//
// PollAllChannels runs on the acquisition thread; ZeroChannel and the settings commands run on
// the UI thread (or the command-line tool's main thread). Both take the port through SharedPort,
// whose lock is held for a whole transaction, so they never meet on the wire, and is handed over
// in turn, so neither waits longer than the other's transaction.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "hub/frames.h"
#include "hub/hub_link.h"
#include "hub/outcome.h"
#include "hub/port_lock.h"
#include "hub/receive.h"

namespace tarvix {

// The pointer is replaced only by the thread that opens ports (the UI or main thread), under
// the lock; that thread may read it, and ask IsConnected(), without the lock. The port is a
// serial port or a network one (OpenHubLink); the transactions are the same over both.
struct SharedPort {
  PortLock lock;  // held for a whole transaction and while the port is replaced
  std::unique_ptr<HubLink> port;
};

// The polling flag as the hub commands see it. Exchange stores a new value and returns the old.
class PollingGate {
 public:
  virtual bool Exchange(bool enabled) = 0;

 protected:
  ~PollingGate() = default;
};

inline constexpr std::chrono::milliseconds kSettingsPause{500};
inline constexpr std::chrono::milliseconds kZeroPause{100};

// One read-all transaction. Good replies are decoded into values and say how many channels
// they carried; any failure that got a request out marks entry 0 with kFailureMark and keeps
// the rest.
PollResult PollAllChannels(SharedPort& link, uint8_t busAddress, float scale, ChannelTable& values);

// Zeroes one channel (1 to 60): pauses polling, sends the zero frame, waits for its echo and
// puts the polling flag back as it found it, whatever happens. A channel out of range is
// refused before the pause. kGood once the hub has echoed the command.
Outcome ZeroChannel(int channel, SharedPort& link, uint8_t busAddress, PollingGate& polling);

// Sends one settings frame after the settings pause and waits until it has left the device:
// kGood, or kNotSent. Polling stays paused: the caller resumes it once the port is in line
// with the hub.
Outcome SendSettingsFrame(const Frame& frame, SharedPort& link, PollingGate& polling);

}  // namespace tarvix
