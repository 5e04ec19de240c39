// The status line's words: the link, the polls since connecting, the record under way and the
// outcome of the last hub command, in the operator's language.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hub/outcome.h"
#include "hub/serial_port.h"
#include "monitor/link.h"
#include "publish/publisher.h"

namespace tarvix::dialog {

// An exchange's outcome as the status line names it ("无应答", "校验错误", ...).
std::string_view OutcomeWords(Outcome outcome);

// Why a connect found no open port ("端口被其他程序占用", ...).
std::string_view OpenErrorWords(OpenError error);

// The status line after a zero command of `channel` (1 to 60).
std::string ZeroCommandText(int channel, Outcome outcome);
// The status line after a settings command: `command` is its button's text ("改波特率"),
// `value` the setting sent ("9600"), shown when the frame went out.
std::string SettingsCommandText(std::string_view command, std::string_view value, Outcome outcome);
// The status line after a command that its own check refused before anything was sent:
// `reason` says why ("未选择波特率").
std::string RefusedCommandText(std::string_view command, std::string_view reason);

// The broker's state and the poll messages sent and dropped: "MQTT 在线：已发送 12，丢弃 0",
// then the parts' once one went out or was dropped: "；零件：已发送 3，丢弃 0".
std::string BrokerStatusText(const publish::PublisherStatus& status);
// A kept broker setting that cannot be used: `problem` names the key's fault.
std::string BrokerSettingText(std::string_view problem);

// Poll counts since connecting.
using PollTally = OutcomeCounts<uint64_t>;

struct StatusSnapshot {
  LinkState link = LinkState::kNotConnected;
  std::string notConnectedReason;  // after a failed connect: why ("端口被其他程序占用")
  // While connected: the line as connected, and how the polls go.
  std::string port;
  int baud = 0;
  std::string parity;  // the parity list's text
  int address = 0;
  std::optional<Outcome> lastOutcome;         // kNoAnswer: how it failed
  std::optional<double> secondsSinceReading;  // none before the first good poll
  double pollsPerSecond = 0.0;
  PollTally tally;
  std::string outOfLimits;  // "超差 N：通道 a, b, c" of the latest readings; empty for none
  // The record under way, or after it stopped the last one; no file: none since start-up.
  bool recording = false;
  std::string recordFile;  // the whole path
  uint64_t rowsWritten = 0;
  std::string lastCommand;   // empty before the first zero or settings command
  std::string settingsNote;  // a settings file that was bad or could not be written
  std::string broker;  // BrokerStatusText or why the window does not publish; empty: no broker
};

// The status line's words on the settings file at `path`: a problem at `line` (0: the file as
// a whole could not be read), or a save that failed.
std::string SettingsProblemText(std::string_view path, int line);
// That the settings are not kept: the folder cannot be written.
std::string_view SettingsNotKeptText();

std::string FormatStatusLine(const StatusSnapshot& status);

}  // namespace tarvix::dialog
