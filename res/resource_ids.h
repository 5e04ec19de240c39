// Resource numbers: dialog templates, strings, icon and bitmap, and the controls' ids.
// Templates, strings and images are separate number spaces, as in Windows resources, so
// bitmap 137 and page template 137 do not collide.
#pragma once

namespace tarvix::res {

// Dialog templates.
inline constexpr int kAboutTemplate = 100;
inline constexpr int kMainTemplate = 102;
inline constexpr int kLimitsTableTemplate = 104;
inline constexpr int kFirstPageTemplate = 132;  // page k uses 132 + k, k = 0 to 5
inline constexpr int kSpcTemplate = 106;

// Strings.
inline constexpr int kAboutMenuString = 101;  // the about item of the system (context) menu

// Images.
inline constexpr int kMainIcon = 128;
inline constexpr int kPictureBitmap = 137;

// A control without an id of its own (labels, group boxes, the picture).
inline constexpr int kNoId = -1;
// The about box's OK button is the dialog's OK command.
inline constexpr int kOkCommand = 1;
// Esc is the dialog's Cancel command.
inline constexpr int kCancelCommand = 2;
// Command of the about item.
inline constexpr int kAboutCommand = 16;

// Main window controls.
inline constexpr int kTabControl = 1001;
inline constexpr int kLargeDisplay = 1002;
inline constexpr int kConnectButton = 1003;
inline constexpr int kPortBox = 1004;
inline constexpr int kTrendChart = 1005;
inline constexpr int kParityBox = 1006;
inline constexpr int kBaudBox = 1007;
inline constexpr int kNewBaudBox = 1009;
inline constexpr int kChannelEdit = 1010;
inline constexpr int kSwitchButton = 1011;
inline constexpr int kLowerLimitEdit = 1012;
inline constexpr int kLimitsButton = 1013;
inline constexpr int kUpperLimitEdit = 1014;
inline constexpr int kIntervalButton = 1015;
inline constexpr int kIntervalEdit = 1016;
inline constexpr int kRecordButton = 1017;
inline constexpr int kAddressEdit = 1018;
inline constexpr int kNewParityBox = 1019;
inline constexpr int kNewAddressEdit = 1020;
inline constexpr int kChangeParityButton = 1021;
inline constexpr int kChangeAddressButton = 1022;
inline constexpr int kChangeBaudButton = 1023;
inline constexpr int kPrecisionBox = 1024;
// Below the template's controls (res/templates.h): the station's row, then the status line.
inline constexpr int kStatusLine = 1030;
inline constexpr int kLimitsTableButton = 1031;
inline constexpr int kRecordFolderButton = 1032;
inline constexpr int kTrendScaleBox = 1033;
inline constexpr int kMeasureButton = 1034;
inline constexpr int kTriggerBox = 1035;
inline constexpr int kPartResult = 1036;
inline constexpr int kPartCounts = 1037;
inline constexpr int kResetPartsButton = 1038;
inline constexpr int kSpcButton = 1039;

// The SPC dialog, template 106; its close button is the Cancel command.
inline constexpr int kSpcChannelBox = 1101;
inline constexpr int kSpcSubgroupBox = 1102;
inline constexpr int kSpcFileName = 1103;
inline constexpr int kSpcOpenButton = 1104;
inline constexpr int kSpcMeanChart = 1105;
inline constexpr int kSpcRangeChart = 1106;
inline constexpr int kSpcFigureNames = 1107;
inline constexpr int kSpcFigureValues = 1108;
inline constexpr int kSpcNotes = 1109;
inline constexpr int kSpcSaveButton = 1110;
// The limits table: channel c (1 to 60) has its cells at each base + c; its OK and Cancel
// buttons are the dialog's commands.
inline constexpr int kTableUpperBase = 2000;
inline constexpr int kTableLowerBase = 2100;
inline constexpr int kTableReadingBase = 2200;
inline constexpr int kTableVerdictBase = 2300;
inline constexpr int kTableLoadButton = 2401;
inline constexpr int kTableSaveButton = 2402;

// Channel pages: row j (0 to 9) has value edit kPageValueEdits[j] and button kPageZeroButtons[j].
inline constexpr int kPageValueEdits[10] = {1002, 1010, 1012, 1014, 1016,
                                            1018, 1020, 1022, 1024, 1026};
inline constexpr int kPageZeroButtons[10] = {1003, 1011, 1013, 1015, 1017,
                                             1019, 1021, 1023, 1025, 1027};

}  // namespace tarvix::res
