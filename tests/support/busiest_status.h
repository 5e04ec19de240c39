// The status line of a station with every item present at its longest: a failing link after
// long counts, ten channels out of limits, a deep record path, a failed command, a bad settings
// line and a broker fault. Its last items are failures the operator must see.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "dialog/status_line.h"
#include "monitor/readings_view.h"
#include "res/texts.h"

namespace tarvix::testing {

inline std::string BusiestStatusLine() {
  constexpr uint64_t kMany = std::numeric_limits<uint32_t>::max();
  dialog::StatusSnapshot status;
  status.link = LinkState::kNoAnswer;
  status.port = "/dev/ttyUSB10";
  status.baud = 115200;
  status.parity = "偶校验";
  status.address = 247;
  status.lastOutcome = Outcome::kWrongAddress;
  status.secondsSinceReading = 99999.9;
  status.pollsPerSecond = 99.9;
  status.tally = {kMany, kMany, kMany, kMany};
  const std::vector<int> out = {49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60};
  status.outOfLimits = OutOfLimitsText(out, res::Text(res::TextId::kOutOfLimits));
  status.recording = true;
  status.recordFile = "D:/测量数据/三号线/位移站/2026-12-25/tarvix-20261225-235959.csv";
  status.rowsWritten = kMany;
  status.lastCommand = dialog::ZeroCommandText(60, Outcome::kWrongAddress);
  status.settingsNote = dialog::SettingsProblemText("D:/测量数据/三号线/tarvix.ini", 999);
  publish::PublisherStatus broker;
  broker.state = publish::BrokerState::kAway;
  broker.problem = publish::BrokerProblem::kNotAuthorised;
  broker.sent = kMany;
  broker.dropped = kMany;
  broker.partsSent = kMany;
  broker.partsDropped = kMany;
  status.broker = dialog::BrokerStatusText(broker);
  return dialog::FormatStatusLine(status);
}

}  // namespace tarvix::testing
