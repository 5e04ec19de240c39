/*
 * Turns a snapshot of the window's state into the text of the status line, and outcomes, open
 * errors and command results into words from the resource texts. FormatStatusLine starts with the
 * link's part and appends the others behind a separator, leaving out those with nothing to say.
 * Some parts arrive as ready text, which the window has built with the other functions here and
 * put into the snapshot. Nothing is stored between calls; the dialog itself compares each new text
 * with the last one it set.
 */
#include "dialog/status_line.h"

#include <iterator>

#include "monitor/text_format.h"
#include "res/texts.h"

namespace tarvix::dialog {
namespace {

using res::TextId;

constexpr std::string_view kSeparator = " | ";

// By publish::BrokerState, and by publish::BrokerProblem after its kNone, which has no words.
constexpr TextId kBrokerStates[] = {TextId::kBrokerConnecting, TextId::kBrokerOnline,
                                    TextId::kBrokerAway, TextId::kBrokerStopped};
// Entry k belongs to the problem with value k + 1, so the order must follow the enum.
constexpr TextId kBrokerProblems[] = {
    TextId::kBrokerRefused,  TextId::kBrokerNoRoute, TextId::kBrokerHostNotFound,
    TextId::kBrokerNoAnswer, TextId::kBrokerLost,    TextId::kBrokerNotAuthorised,
    TextId::kBrokerTls,      TextId::kBrokerFailed,
};
// The asserts compare sizes only: two entries swapped still compile and show each other's words.
static_assert(std::size(kBrokerStates) ==
              static_cast<std::size_t>(publish::BrokerState::kStopped) + 1);
static_assert(std::size(kBrokerProblems) ==
              static_cast<std::size_t>(publish::BrokerProblem::kOther));

// A full stop whatever the desktop's locale, which the toolkit takes for the process.
std::string OneDecimal(double value) {
  return FormatFixed(value, 1);
}

// Settles the unconnected case first, because port, baud, parity and address describe a line only
// while there is one. A reason left by a refused connect is ignored here as long as a port is
// open.
std::string Link(const StatusSnapshot& status) {
  if (status.link == LinkState::kNotConnected) {
    if (status.notConnectedReason.empty()) return std::string(res::Text(TextId::kNotConnected));
    return res::Format(TextId::kNotConnectedBecause, {status.notConnectedReason});
  }
  // Built once, since each of the connected wordings below embeds it.
  const std::string line = res::Format(
      TextId::kLine,
      {status.port, std::to_string(status.baud), status.parity, std::to_string(status.address)});
  // A state without a case of its own goes on to the failure wordings after the switch.
  switch (status.link) {
    case LinkState::kOpening:
    case LinkState::kReading:
      return res::Format(TextId::kLineReading, {line});
    case LinkState::kPortLost:
      return res::Format(TextId::kLinePortLost, {line});
    default:
      break;
  }
  // With no outcome recorded yet, the failure is worded as a timeout.
  const std::string_view failure = OutcomeWords(status.lastOutcome.value_or(Outcome::kTimeout));
  // Tested for presence, not for size: an age of 0.0 seconds is still a reading, while an empty
  // one means no good poll on this connection.
  if (status.secondsSinceReading) {
    return res::Format(TextId::kLineFailing,
                       {line, failure, OneDecimal(*status.secondsSinceReading)});
  }
  return res::Format(TextId::kLineFailingUnread, {line, failure});
}

}  // namespace

// Without a default label, compilers that check enum switches can point out an Outcome added
// later; the return at the end serves a value that matches no case.
std::string_view OutcomeWords(Outcome outcome) {
  switch (outcome) {
    case Outcome::kGood:
      return res::Text(TextId::kOutcomeGood);
    case Outcome::kTimeout:
      return res::Text(TextId::kOutcomeTimeout);
    case Outcome::kCrcError:
      return res::Text(TextId::kOutcomeCrcError);
    case Outcome::kException:
      return res::Text(TextId::kOutcomeException);
    case Outcome::kBadFunction:
      return res::Text(TextId::kOutcomeBadFunction);
    case Outcome::kNoChannel:
      return res::Text(TextId::kOutcomeNoChannel);
    case Outcome::kBadEcho:
      return res::Text(TextId::kOutcomeBadEcho);
    case Outcome::kWrongAddress:
      return res::Text(TextId::kOutcomeWrongAddress);
    case Outcome::kNotSent:
      return res::Text(TextId::kOutcomeNotSent);
    case Outcome::kNotConnected:
      return res::Text(TextId::kOutcomeNotConnected);
    case Outcome::kOutOfRange:
      return res::Text(TextId::kOutcomeOutOfRange);
  }
  return res::Text(TextId::kOutcomeUnknown);
}

std::string_view OpenErrorWords(OpenError error) {
  switch (error) {
    case OpenError::kNotFound:
      return res::Text(TextId::kOpenNotFound);
    case OpenError::kBusy:
      return res::Text(TextId::kOpenBusy);
    case OpenError::kNotSerial:
      return res::Text(TextId::kOpenNotSerial);
    case OpenError::kPermission:
      return res::Text(TextId::kOpenPermission);
    case OpenError::kCannotConfigure:
      return res::Text(TextId::kOpenCannotConfigure);
    case OpenError::kBadNetworkName:
      return res::Text(TextId::kOpenBadNetworkName);
    case OpenError::kHostNotFound:
      return res::Text(TextId::kOpenHostNotFound);
    case OpenError::kConnectionRefused:
      return res::Text(TextId::kOpenConnectionRefused);
    case OpenError::kNoRoute:
      return res::Text(TextId::kOpenNoRoute);
    case OpenError::kConnectTimeout:
      return res::Text(TextId::kOpenConnectTimeout);
    // kConnectFailed and kNone both leave the switch for the general failure words, so the result
    // is never without a text.
    case OpenError::kConnectFailed:
      break;
    case OpenError::kNone:
      break;
  }
  return res::Text(TextId::kOpenFailed);
}

std::string ZeroCommandText(int channel, Outcome outcome) {
  const std::string number = std::to_string(channel);
  if (outcome == Outcome::kGood) return res::Format(TextId::kZeroDone, {number});
  // A timeout has a sentence of its own, so it must be caught before the general one that names
  // the outcome.
  if (outcome == Outcome::kTimeout) return res::Format(TextId::kZeroNoAnswer, {number});
  return res::Format(TextId::kZeroFailed, {number, OutcomeWords(outcome)});
}

std::string SettingsCommandText(std::string_view command, std::string_view value, Outcome outcome) {
  if (outcome == Outcome::kGood) return res::Format(TextId::kSettingSent, {command, value});
  // The value is left out here, since the setting was not sent successfully.
  return res::Format(TextId::kSettingFailed, {command, OutcomeWords(outcome)});
}

std::string RefusedCommandText(std::string_view command, std::string_view reason) {
  return res::Format(TextId::kCommandRefused, {command, reason});
}

std::string BrokerStatusText(const publish::PublisherStatus& status) {
  std::string state(res::Text(kBrokerStates[static_cast<std::size_t>(status.state)]));
  // While online, a problem still held in the status is not shown.
  if (status.state != publish::BrokerState::kOnline &&
      status.problem != publish::BrokerProblem::kNone) {
    // The plain state becomes part of the longer text that replaces it. For kOther, whose value
    // the assert above fixes at 8, the index is 7: kBrokerFailed, the last entry.
    state = res::Format(
        TextId::kBrokerTrouble,
        {state, res::Text(kBrokerProblems[static_cast<std::size_t>(status.problem) - 1])});
  }
  std::string text = res::Format(
      TextId::kBrokerStatus, {state, std::to_string(status.sent), std::to_string(status.dropped)});
  // A station that never takes a part keeps the line of a poll-only one.
  if (status.partsSent + status.partsDropped > 0) {
    text += res::Format(TextId::kBrokerParts,
                        {std::to_string(status.partsSent), std::to_string(status.partsDropped)});
  }
  return text;
}

std::string BrokerSettingText(std::string_view problem) {
  return res::Format(TextId::kBrokerSettingBad, {problem});
}

std::string SettingsProblemText(std::string_view path, int line) {
  if (line == 0) return res::Format(TextId::kSettingsUnreadable, {path});
  return res::Format(TextId::kSettingsBadLine, {path, std::to_string(line)});
}

std::string_view SettingsNotKeptText() {
  return res::Text(TextId::kSettingsNotKept);
}

std::string FormatStatusLine(const StatusSnapshot& status) {
  std::string text = Link(status);
  // A lost port is not kNotConnected: its rate and tally stay in the line.
  if (status.link != LinkState::kNotConnected) {
    // The separator is copied into a string because a string_view cannot be joined to a string
    // with +.
    text += std::string(kSeparator) +
            res::Format(TextId::kPollRate, {OneDecimal(status.pollsPerSecond)});
    text += std::string(kSeparator) +
            res::Format(TextId::kPollTally,
                        {std::to_string(status.tally.good), std::to_string(status.tally.timeouts),
                         std::to_string(status.tally.crcErrors),
                         std::to_string(status.tally.otherFailures)});
  }
  if (!status.outOfLimits.empty()) text += std::string(kSeparator) + status.outOfLimits;
  // The last record stays named after it stopped, until the next one starts.
  if (!status.recordFile.empty()) {
    // The flag changes only the wording; file name and row count are shown either way.
    text += std::string(kSeparator) +
            res::Format(status.recording ? TextId::kRecording : TextId::kLastRecord,
                        {status.recordFile, std::to_string(status.rowsWritten)});
  }
  if (!status.lastCommand.empty()) text += std::string(kSeparator) + status.lastCommand;
  if (!status.settingsNote.empty()) text += std::string(kSeparator) + status.settingsNote;
  if (!status.broker.empty()) text += std::string(kSeparator) + status.broker;
  return text;
}

}  // namespace tarvix::dialog
