#include "cli/progress_lines.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "hub/wire_trace.h"

namespace tarvix::cli {

void ProgressLines::Note(const std::string& text) {
  std::fprintf(stderr, "%starvix-cli: %s\n", midLine_ ? "\n" : "", text.c_str());
  midLine_ = false;
}

void ProgressLines::Counts(long long rows, const PollCounters& counters,
                           const std::string& broker) {
  const std::string rowsText = rows >= 0 ? "rows " + std::to_string(rows) + "  " : "";
  // The wire trace writes whole lines of its own from the acquisition thread: a line rewritten
  // in place would have them glued to its end, so while it is on each count gets a line.
  const bool ownLine = WireTraceOn();
  std::fprintf(stderr, "\r%spolls good %llu  failed %llu%s%s%s", rowsText.c_str(),
               static_cast<unsigned long long>(counters.good.load()),
               static_cast<unsigned long long>(counters.Total() - counters.good),
               broker.empty() ? "" : "  ", broker.c_str(), ownLine ? "\n" : "");
  midLine_ = !ownLine;
}

void ProgressLines::End() {
  if (midLine_) std::fprintf(stderr, "\n");
  midLine_ = false;
}

StopRequests::Event Reopening::IfLost(MonitorState& state, const HubFlags& flags,
                                      StopRequests& stop, ProgressLines& lines) {
  // No port lock: the link's state is atomic. Waiting for the lock would put the main thread
  // behind polls, past its deadline and its stops.
  if (state.link.State() != LinkState::kPortLost) {
    pause_.Reset();
    return StopRequests::Event::kTimeout;
  }
  const auto now = std::chrono::steady_clock::now();
  if (!attempt_.joinable()) {
    if (!pause_.Due(now)) return StopRequests::Event::kTimeout;
    lines.Note("port " + flags.port + " lost; reopening");
    attempt_ = std::thread([this, flags, &stop] {
      auto port = OpenHubPortQuietly(flags, &abort_);
      {
        std::lock_guard lock(mutex_);
        opened_ = std::move(port);
        done_ = true;
      }
      stop.Wake();  // the main thread takes it at once, not at its next tick
    });
    return StopRequests::Event::kTimeout;
  }
  std::unique_ptr<HubLink> port;
  {
    std::lock_guard lock(mutex_);
    if (!done_) return StopRequests::Event::kTimeout;  // still connecting
    port = std::move(opened_);
    done_ = false;
  }
  attempt_.join();
  if (!port->IsConnected()) {
    lines.Note(OpenFailureText(flags, *port));
    pause_.Failed(now);
    return StopRequests::Event::kTimeout;
  }
  if (const auto event = SettleAfterOpen(flags, stop); event != StopRequests::Event::kTimeout) {
    return event;
  }
  lines.Note("port " + flags.port + " reopened");
  std::lock_guard lock(state.port.lock);
  state.port.port = std::move(port);
  state.link.Opened();
  return StopRequests::Event::kTimeout;
}

void Reopening::Abandon() {
  if (!attempt_.joinable()) return;
  abort_.Abort();
  attempt_.join();
}

}  // namespace tarvix::cli
