// The window's English texts. A control's text fits the control at the template's size, in
// the template's font: the window tests measure each one.
#include "res/catalogue.h"

namespace tarvix::res {
namespace {

// A text with values is a pattern for Format, and each number keeps its meaning wherever it
// stands: kLineFailing with "COM3", "no answer" and "12" reads "COM3: no answer, last reading 12 s
// ago". Outcomes, open failures and refusal reasons are fragments without a full stop, because
// they land inside such patterns, as in "Connect: no baud rate chosen". The 3 and 4 heading the
// two precisions carry the sort: by their figures alone "0.0001 mm" would come before "0.001 mm".
// The "&" in kAboutMenu marks the A as the menu's access key.
constexpr CatalogueEntry kEntries[] = {
    {TextId::kMainCaption, "Grating Contact Displacement Hub V1.2"},
    {TextId::kAboutCaption, "About Tarvix"},
    {TextId::kAboutMenu, "&About Tarvix..."},
    {TextId::kAboutVersion, "Tarvix, version 1.0"},
    {TextId::kOk, "OK"},

    {TextId::kConnect, "Connect"},
    {TextId::kRecord, "Record"},
    {TextId::kStopRecord, "Stop"},
    {TextId::kSwitchDisplay, "Show"},
    {TextId::kSetLimits, "Set limits"},
    {TextId::kSetInterval, "Set interval"},
    {TextId::kUpperLabel, "Max"},
    {TextId::kLowerLabel, "Min"},
    {TextId::kLimitsGroup, "Limits"},
    {TextId::kChannelGroup, "Channel shown large"},
    {TextId::kIntervalGroup, "Record interval (ms)"},
    {TextId::kChangeParity, "Parity"},
    {TextId::kChangeBaud, "Baud"},
    {TextId::kChangeAddress, "Address"},
    {TextId::kHubSettingsGroup, "Hub settings"},
    {TextId::kPrecisionGroup, "Decimals"},
    {TextId::kZero, "Zero"},

    {TextId::kLimitsTable, "Limits..."},
    {TextId::kRecordFolder, "Folder..."},
    {TextId::kMeasure, "Measure"},
    {TextId::kResetParts, "Reset"},
    {TextId::kSpc, "SPC..."},

    // Modbus RTU's 8 data bits, then parity and stop bits, as serial lines are named.
    {TextId::kParityNone, "8N2 None"},
    {TextId::kParityOdd, "8O1 Odd"},
    {TextId::kParityEven, "8E1 Even"},
    // Sorted in the list as the Chinese are: the thousandth first.
    {TextId::kThousandth, "3: 0.001 mm"},
    {TextId::kTenThousandth, "4: 0.0001 mm"},

    {TextId::kConnectNotice, "Connect"},
    {TextId::kConnected, "Serial port connected; reading started"},
    {TextId::kConnectFailed, "Connection failed"},
    {TextId::kQuitWhileRecording, "Recording is under way. Quit anyway?"},
    {TextId::kChannelRange, "Channel number 1 to 60"},
    {TextId::kIntervalRange, "Interval 1 to 360000000 ms"},
    {TextId::kLimitRange, "Limits must lie within -500 mm to 500 mm"},
    {TextId::kUpperBelowLower, "The upper limit cannot be below the lower limit"},
    {TextId::kConnectAddressRange, "Address 1 to 255"},
    {TextId::kHubAddressRange, "Address 1 to 254"},
    {TextId::kCannotCreateRecord, "Cannot create the record file; recording not started"},
    {TextId::kCannotCloseRecord, "The record file failed to close; the last rows may be lost"},
    {TextId::kRecordWriteFailed, "Writing the record file failed; recording stopped"},

    {TextId::kNoPortChosen, "no port chosen"},
    {TextId::kPortNameTooLong, "port name too long"},
    {TextId::kNoBaudChosen, "no baud rate chosen"},
    {TextId::kNoParityChosen, "no parity chosen"},

    {TextId::kNotConnected, "Not connected"},
    {TextId::kNotConnectedBecause, "Not connected: %1"},
    {TextId::kLine, "%1 %2 %3 address %4"},
    {TextId::kLineReading, "%1: reading"},
    {TextId::kLinePortLost, "%1: port lost"},
    {TextId::kLineFailing, "%1: %2, last reading %3 s ago"},
    {TextId::kLineFailingUnread, "%1: %2, no reading since connecting"},
    {TextId::kPollRate, "%1 polls/s"},
    {TextId::kPollTally, "good %1  time-outs %2  CRC errors %3  other %4"},
    {TextId::kOutOfLimits, "Out of limits %1: channels %2"},
    {TextId::kRecording, "Recording %1: %2 rows"},

    {TextId::kOutcomeGood, "good"},
    {TextId::kOutcomeTimeout, "no answer"},
    {TextId::kOutcomeCrcError, "CRC error"},
    {TextId::kOutcomeException, "exception reply"},
    {TextId::kOutcomeBadFunction, "wrong function code"},
    {TextId::kOutcomeNoChannel, "reply without channel data"},
    {TextId::kOutcomeBadEcho, "wrong reply"},
    {TextId::kOutcomeWrongAddress, "reply from another address"},
    {TextId::kOutcomeNotSent, "port not open, not sent"},
    {TextId::kOutcomeNotConnected, "not connected, not sent"},
    {TextId::kOutcomeOutOfRange, "out of range, not sent"},
    {TextId::kOutcomeUnknown, "unknown outcome"},

    {TextId::kOpenNotFound, "no such port"},
    {TextId::kOpenBusy, "port held by another program"},
    {TextId::kOpenNotSerial, "not a serial device"},
    {TextId::kOpenPermission, "no permission to open the port"},
    {TextId::kOpenCannotConfigure, "port cannot be configured"},
    {TextId::kOpenBadNetworkName, "a network port is tcp://HOST:PORT"},
    {TextId::kOpenHostNotFound, "host not found"},
    {TextId::kOpenConnectionRefused, "connection refused"},
    {TextId::kOpenNoRoute, "no route to the host"},
    {TextId::kOpenConnectTimeout, "connect timed out"},
    {TextId::kOpenFailed, "cannot connect"},

    {TextId::kReconnecting, "Reconnecting the network port"},
    {TextId::kReconnectingAfter, "Reconnecting the network port (%1)"},
    {TextId::kReconnected, "Network port reconnected"},

    {TextId::kZeroDone, "Channel %1 zeroed"},
    {TextId::kZeroNoAnswer, "Channel %1 zero: no answer"},
    {TextId::kZeroFailed, "Channel %1 zero: %2"},
    {TextId::kSettingSent, "%1 %2: sent"},
    {TextId::kSettingFailed, "%1: %2"},
    {TextId::kCommandRefused, "%1: %2, not sent"},
    {TextId::kConnectRefused, "Connect: %1"},
    {TextId::kPortReopened, "Port reopened by itself"},

    {TextId::kSettingsUnreadable, "Settings file %1 cannot be read; defaults used"},
    {TextId::kSettingsBadLine, "Settings file %1, line %2 is bad; defaults used"},
    {TextId::kSettingsNotKept, "Settings cannot be saved"},
};

// Text reaches a text by the number of its id, without a search, so the finished table must hold
// each text at its id's place: kMainCaption, the first id, at 0, kAboutCaption at 1. That is why a
// line of kEntries names its id beside the words. Being constexpr, the table is worked out at
// compile time, which asks the same of kEntries, and it is ready before the program's first code
// runs. Nothing can change it afterwards, so lookups from several threads need no lock.
constexpr Catalogue kTexts = MakeCatalogue(kEntries);

}  // namespace

// The one way out of this file for the table: kEntries and kTexts are local to it, so the Chinese
// file uses the same two names without a clash. The result is a reference to the single table, so
// a lookup copies no catalogue, and it stays valid to the end of the program. Text comes here when
// the current language is kEnglish.
const Catalogue& EnglishCatalogue() {
  return kTexts;
}

}  // namespace tarvix::res
