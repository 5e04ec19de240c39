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
  kRecordFolderCaption,  // the folder dialog's
  kTrendTitle,           // %1 channel
  // The limits table.
  kLimitsTableCaption,
  kTableChannel,
  kTableUpper,
  kTableLower,
  kTableReading,
  kTableVerdict,
  kTableLoad,
  kTableSave,
  kCancel,
  kTableLoadCaption,
  kTableSaveCaption,
  kTableUpperNotALimit,   // %1 channel
  kTableLowerNotALimit,   // %1 channel
  kTableUpperBelowLower,  // %1 channel
  kTableNotLoaded,        // %1 the reader's message
  kTableNotSaved,         // %1 the writer's message
  // A limits file's refused line: %1 path, %2 line; kTableChannelAgain %3 channel, %4 first line.
  kTableBadFields,
  kTableBadChannel,
  kTableBadLimits,
  kTableBadOrder,
  kTableChannelAgain,
  // List entries.
  kParityNone,
  kParityOdd,
  kParityEven,
  kThousandth,
  kTenThousandth,
  kTrendFixed,
  kTrendFitted,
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
  kRecordFolderNotWritable,  // %1 folder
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
  kLastRecord,           // %1 the file, %2 rows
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
  kDeviceServerMustMatch,  // after a network port's line setting was sent
  // The status line: the broker.
  kBrokerStatus,      // %1 the state, %2 messages sent, %3 dropped
  kBrokerTrouble,     // %1 the state, %2 why
  kBrokerSettingBad,  // %1 the setting's fault
  kBrokerConnecting,
  kBrokerOnline,
  kBrokerAway,
  kBrokerStopped,
  kBrokerRefused,
  kBrokerNoRoute,
  kBrokerHostNotFound,
  kBrokerNoAnswer,
  kBrokerLost,
  kBrokerNotAuthorised,
  kBrokerTls,
  kBrokerFailed,
  kRecordFolderChosen,  // %1 folder
  // The status line: the settings file.
  kSettingsUnreadable,  // %1 file
  kSettingsBadLine,     // %1 file, %2 line
  kSettingsNotKept,
  // The part capture.
  kTriggerKey,
  kTriggerAuto,
  kPartOk,
  kPartNg,
  kResetPartsQuestion,
  kResetPartsCaption,
  kResetPartsDone,
  kPartNotTaken,  // %1 why
  kPartNotConnected,
  kPartNoReadingYet,
  kPartPollFailed,      // %1 outcome
  kPartChannelMissing,  // %1 channel
  kPartNotWritten,      // %1 file
  kPartTaken,           // %1 number, %2 result
  kPartMeasured,        // %1 what happened
  kPartNumber,          // %1 number; before the counts
  kPartCounts,          // %1 parts, %2 ok, %3 ng, %4 yield
  kBrokerParts,         // %1 sent, %2 dropped; after the broker's poll counts

  // The SPC dialog.
  kSpcChannelLabel,
  kSpcSubgroupLabel,
  kSpcFileLabel,
  kSpcOpen,
  kSpcSave,
  kSpcClose,
  kSpcOpenCaption,
  kSpcSaveCaption,
  kSpcParts,
  kSpcSubgroups,
  kSpcMeanTitle,  // %1 channel
  kSpcRangeTitle,
  kSpcGrandMean,
  kSpcMeanRange,
  kSpcUclX,
  kSpcLclX,
  kSpcUclR,
  kSpcLclR,
  kSpcSigmaWithin,
  kSpcSOverall,
  kSpcNoFile,       // %1 path
  kSpcUnreadable,   // %1 path
  kSpcNotParts,     // %1 path, %2 why
  kSpcLeftOut,      // %1 parts, %2 channel
  kSpcNoSubgroup,   // %1 n
  kSpcPreliminary,  // %1 subgroups, %2 settled
  kSpcNoLimits,     // %1 channel
  kSpcBeyond,       // %1 means, %2 ranges
  kSpcSaveFailed,   // %1 error

  kCount  // not a text: the number of texts
};

inline constexpr std::size_t kTextCount = static_cast<std::size_t>(TextId::kCount);

}  // namespace tarvix::res
