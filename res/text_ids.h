// The window's texts by id: every word the window shows, in either language, is one of these.
// To add a text: an id here, then its Chinese in texts_zh.cpp and its English in texts_en.cpp
// (the build refuses a catalogue that misses an id or has one twice). Texts with values carry
// %1, %2, ... where the values go (res::Format), so that each language puts them in its own
// order. The English of a control's text must fit the control at the template's size; the
// window tests measure it in both views.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvix::res {

enum class TextId : uint16_t {
  // Captions.
  kMainCaption,
  kAboutCaption,
  kAboutMenu,  // the about item of the system (context) menu
  kAboutVersion,
  kOk,
  // The main window's buttons, labels and groups.
  kConnect,
  kRecord,
  kStopRecord,
  kSwitchDisplay,
  kSetLimits,
  kSetInterval,
  kUpperLabel,
  kLowerLabel,
  kLimitsGroup,
  kChannelGroup,
  kIntervalGroup,
  kChangeParity,
  kChangeBaud,
  kChangeAddress,
  kHubSettingsGroup,
  kPrecisionGroup,
  kZero,
  // The station's row below the template.
  kLimitsTable,
  kRecordFolder,
  kMeasure,
  kResetParts,
  kSpc,
  // List entries.
  kParityNone,
  kParityOdd,
  kParityEven,
  kThousandth,
  kTenThousandth,
  // Message boxes.
  kConnectNotice,  // the caption of the connect's boxes
  kConnected,
  kConnectFailed,
  kQuitWhileRecording,
  kChannelRange,
  kIntervalRange,
  kLimitRange,
  kUpperBelowLower,
  kConnectAddressRange,
  kHubAddressRange,
  kCannotCreateRecord,
  kCannotCloseRecord,
  kRecordWriteFailed,
  // Why a command sent nothing.
  kNoPortChosen,
  kPortNameTooLong,
  kNoBaudChosen,
  kNoParityChosen,
  // The status line: the link.
  kNotConnected,
  kNotConnectedBecause,  // %1 why
  kLine,                 // %1 port, %2 baud, %3 parity, %4 address
  kLineReading,          // %1 the line
  kLinePortLost,         // %1 the line
  kLineFailing,          // %1 the line, %2 how the poll failed, %3 seconds since the last reading
  kLineFailingUnread,    // %1 the line, %2 how the poll failed
  kPollRate,             // %1 polls per second
  kPollTally,            // %1 good, %2 time-outs, %3 CRC errors, %4 others
  kOutOfLimits,          // %1 how many, %2 the channels
  kRecording,            // %1 the file, %2 rows
  // The status line: poll outcomes.
  kOutcomeGood,
  kOutcomeTimeout,
  kOutcomeCrcError,
  kOutcomeException,
  kOutcomeBadFunction,
  kOutcomeNoChannel,
  kOutcomeBadEcho,
  kOutcomeWrongAddress,
  kOutcomeNotSent,
  kOutcomeNotConnected,
  kOutcomeOutOfRange,
  kOutcomeUnknown,
  // The status line: why a port did not open.
  kOpenNotFound,
  kOpenBusy,
  kOpenNotSerial,
  kOpenPermission,
  kOpenCannotConfigure,
  kOpenBadNetworkName,
  kOpenHostNotFound,
  kOpenConnectionRefused,
  kOpenNoRoute,
  kOpenConnectTimeout,
  kOpenFailed,
  // The status line: a lost network port reconnected by itself.
  kReconnecting,       // an attempt under way
  kReconnectingAfter,  // %1 why the last attempt failed
  kReconnected,
  // The status line: commands.
  kZeroDone,        // %1 channel
  kZeroNoAnswer,    // %1 channel
  kZeroFailed,      // %1 channel, %2 outcome
  kSettingSent,     // %1 command, %2 value
  kSettingFailed,   // %1 command, %2 outcome
  kCommandRefused,  // %1 command, %2 why
  kConnectRefused,  // %1 why
  kPortReopened,
  // The status line: the settings file.
  kSettingsUnreadable,  // %1 file
  kSettingsBadLine,     // %1 file, %2 line
  kSettingsNotKept,

  kCount  // not a text: the number of texts
};

inline constexpr std::size_t kTextCount = static_cast<std::size_t>(TextId::kCount);

}  // namespace tarvix::res
