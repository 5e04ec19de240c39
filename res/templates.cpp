/*
 * Holds the dialogs as constant tables and looks them up by id. The regular layouts, the six
 * channel pages and the limits table, are computed at compile time from row and column tables; the
 * others are written out by hand. kTemplates ties each control array to its dialog's id, size,
 * font and style, and the Find functions search it in order. The main window's extra controls stay
 * outside its template and are reached through FindControlsBelow, which FindControl also consults.
 */
#include "res/templates.h"

#include <array>

namespace tarvix::res {
namespace {

// Shared by the edits of the main window, the pages and the limits table, so a bit changed here
// changes them all.
constexpr uint32_t kEditStyle = kBorder | kAutoHScroll | kTabStop;
// Without kDropList a combo box can be typed into; the rows that only offer a choice add that bit
// themselves.
constexpr uint32_t kListStyle = kVScroll | kTabStop;

// Main window, template 102.
constexpr ControlTemplate kMainControls[] = {
    {kTabControl, ControlKind::kTabControl, "", 498, 7, 120, 218, kTabStop},
    {kPortBox, ControlKind::kComboBox, "", 16, 7, 48, 30, kListStyle | kSortedList},
    {kConnectButton, ControlKind::kPushButton, TextId::kConnect, 69, 7, 39, 14, kTabStop},
    {kTrendChart, ControlKind::kCustom, "Custom1", 7, 78, 386, 147, kDisabled | kTabStop, 0,
     "ChartCtrl"},
    {kLargeDisplay, ControlKind::kEdit, "", 16, 40, 141, 28, kEditStyle | kDisabled},
    {kChannelEdit, ControlKind::kEdit, "", 174, 19, 44, 14, kEditStyle},
    {kSwitchButton, ControlKind::kPushButton, TextId::kSwitchDisplay, 224, 19, 50, 14, kTabStop},
    {kLowerLimitEdit, ControlKind::kEdit, "", 284, 49, 49, 14, kEditStyle},
    {kUpperLimitEdit, ControlKind::kEdit, "", 284, 19, 49, 14, kEditStyle},
    {kLimitsButton, ControlKind::kPushButton, TextId::kSetLimits, 339, 35, 50, 14, kTabStop},
    {kIntervalButton, ControlKind::kPushButton, TextId::kSetInterval, 224, 49, 50, 14, kTabStop},
    {kIntervalEdit, ControlKind::kEdit, "", 174, 49, 44, 14, kEditStyle},
    {kNoId, ControlKind::kGroupBox, TextId::kLimitsGroup, 281, 7, 111, 60, kNoStyle},
    {kNoId, ControlKind::kGroupBox, TextId::kChannelGroup, 170, 7, 107, 30, kNoStyle},
    {kNoId, ControlKind::kGroupBox, TextId::kIntervalGroup, 169, 39, 109, 29, kNoStyle},
    {kRecordButton, ControlKind::kPushButton, TextId::kRecord, 110, 7, 47, 14, kTabStop},
    {kNoId, ControlKind::kStatic, TextId::kUpperLabel, 337, 20, 16, 8, kNoStyle},
    {kNoId, ControlKind::kStatic, TextId::kLowerLabel, 337, 52, 16, 8, kNoStyle},
    {kParityBox, ControlKind::kComboBox, "", 16, 25, 48, 30, kListStyle},
    {kBaudBox, ControlKind::kComboBox, "", 69, 25, 38, 30, kListStyle},
    {kAddressEdit, ControlKind::kEdit, "", 110, 25, 47, 12, kEditStyle},
    {kNewBaudBox, ControlKind::kComboBox, "", 401, 17, 48, 30, kListStyle},
    {kNewParityBox, ControlKind::kComboBox, "", 401, 34, 48, 30, kListStyle},
    {kChangeParityButton, ControlKind::kPushButton, TextId::kChangeParity, 458, 34, 34, 12,
     kTabStop},
    {kChangeBaudButton, ControlKind::kPushButton, TextId::kChangeBaud, 458, 17, 34, 12, kTabStop},
    {kNewAddressEdit, ControlKind::kEdit, "", 401, 53, 48, 12, kEditStyle},
    {kChangeAddressButton, ControlKind::kPushButton, TextId::kChangeAddress, 458, 53, 34, 12,
     kTabStop},
    {kNoId, ControlKind::kGroupBox, TextId::kHubSettingsGroup, 395, 7, 100, 62, kNoStyle},
    {kNoId, ControlKind::kGroupBox, TextId::kPrecisionGroup, 396, 76, 99, 34, kNoStyle},
    {kPrecisionBox, ControlKind::kComboBox, "", 404, 88, 83, 30, kListStyle | kSortedList},
    {kNoId, ControlKind::kPicture, "", 414, 112, 56, 50, kHidden, kPictureBitmap},
};

// Below template 102: the station's row, then the status line.
constexpr ControlTemplate kMainControlsBelow[] = {
    {kLimitsTableButton, ControlKind::kPushButton, TextId::kLimitsTable, 7, 240, 50, 14, kTabStop},
    {kRecordFolderButton, ControlKind::kPushButton, TextId::kRecordFolder, 61, 240, 56, 14,
     kTabStop},
    {kTrendScaleBox, ControlKind::kComboBox, "", 121, 240, 66, 40, kListStyle | kDropList},
    {kMeasureButton, ControlKind::kPushButton, TextId::kMeasure, 195, 240, 36, 14, kTabStop},
    {kTriggerBox, ControlKind::kComboBox, "", 235, 240, 40, 40, kListStyle | kDropList},
    {kPartResult, ControlKind::kStatic, "", 281, 237, 52, 19, kNoStyle},
    {kPartCounts, ControlKind::kStatic, "", 337, 243, 180, 8, kNoStyle},
    {kResetPartsButton, ControlKind::kPushButton, TextId::kResetParts, 521, 240, 44, 14, kTabStop},
    {kSpcButton, ControlKind::kPushButton, TextId::kSpc, 569, 240, 49, 14, kTabStop},
    // Three lines: a busy station's status is two to three times the window's width, and its
    // last items are the failures.
    {kStatusLine, ControlKind::kStatusLine, "", 7, 259, 611, 30, kNoStyle},
};
// Added to the main template's height of 235 this gives 291 units; the status line ends at 259 +
// 30 = 289, which leaves 2 below it. A control placed lower needs a larger growth.
constexpr int kMainGrowth = 56;

// About box, template 100.
constexpr ControlTemplate kAboutControls[] = {
    {kNoId, ControlKind::kIcon, "", 14, 14, 21, 20, kNoStyle, kMainIcon},
    {kNoId, ControlKind::kStatic, TextId::kAboutVersion, 42, 14, 114, 8, kNoStyle},
    {kOkCommand, ControlKind::kDefPushButton, TextId::kOk, 113, 41, 50, 14, kTabStop},
};

// The SPC dialog, template 106: the choices along the top, the two charts on the left, the
// figures and the notes on them on the right.
constexpr ControlTemplate kSpcControls[] = {
    {kNoId, ControlKind::kStatic, TextId::kSpcChannelLabel, 7, 9, 18, 8, kNoStyle},
    {kSpcChannelBox, ControlKind::kComboBox, "", 27, 7, 32, 120, kListStyle | kDropList},
    {kNoId, ControlKind::kStatic, TextId::kSpcSubgroupLabel, 67, 9, 34, 8, kNoStyle},
    {kSpcSubgroupBox, ControlKind::kComboBox, "", 103, 7, 28, 100, kListStyle | kDropList},
    {kNoId, ControlKind::kStatic, TextId::kSpcFileLabel, 139, 9, 34, 8, kNoStyle},
    {kSpcFileName, ControlKind::kStatic, "", 175, 9, 214, 8, kNoStyle},
    {kSpcOpenButton, ControlKind::kPushButton, TextId::kSpcOpen, 396, 7, 50, 14, kTabStop},
    {kSpcMeanChart, ControlKind::kCustom, "", 7, 26, 300, 126, kNoStyle, 0, kSpcChartClass},
    {kSpcRangeChart, ControlKind::kCustom, "", 7, 156, 300, 120, kNoStyle, 0, kSpcChartClass},
    {kSpcFigureNames, ControlKind::kStatic, "", 314, 26, 58, 150, kNoStyle},
    {kSpcFigureValues, ControlKind::kStatic, "", 374, 26, 72, 150, kNoStyle},
    {kSpcNotes, ControlKind::kStatic, "", 314, 180, 132, 76, kNoStyle},
    {kSpcSaveButton, ControlKind::kPushButton, TextId::kSpcSave, 314, 262, 60, 14, kTabStop},
    {kCancelCommand, ControlKind::kPushButton, TextId::kSpcClose, 396, 262, 50, 14, kTabStop},
};

// Channel pages, templates 132 to 137: ten rows of value edit and zero button, then the labels.
struct PageRow {
  // Vertical places of one row's three controls, and the label's width; the other measures are the
  // same for each row and stand in MakePageControls.
  int editY, buttonY, labelY, labelWidth;
};
// The rows are 19 to 21 units apart, not evenly spaced, so their places are listed rather than
// calculated.
constexpr PageRow kPageRows[10] = {
    {12, 11, 14, 18},    {31, 30, 33, 17},    {51, 50, 53, 19},    {71, 70, 72, 16},
    {90, 89, 91, 16},    {111, 110, 114, 15}, {131, 130, 134, 14}, {151, 150, 153, 15},
    {172, 171, 175, 13}, {191, 190, 194, 14},
};

// Six pages of ten rows and three table columns of twenty both come to this number; the page
// count, kTableRows and the id ranges in res/resource_ids.h have to change with it.
constexpr int kChannelLabelCount = 60;
// Channel c has its label at index c - 1, for the pages and the limits table alike.
constexpr const char* kChannelLabels[kChannelLabelCount] = {
    "1.",  "2.",  "3.",  "4.",  "5.",  "6.",  "7.",  "8.",  "9.",  "10.", "11.", "12.",
    "13.", "14.", "15.", "16.", "17.", "18.", "19.", "20.", "21.", "22.", "23.", "24.",
    "25.", "26.", "27.", "28.", "29.", "30.", "31.", "32.", "33.", "34.", "35.", "36.",
    "37.", "38.", "39.", "40.", "41.", "42.", "43.", "44.", "45.", "46.", "47.", "48.",
    "49.", "50.", "51.", "52.", "53.", "54.", "55.", "56.", "57.", "58.", "59.", "60.",
};

// Builds the controls of page 0 to 5. Slots 0 to 19 alternate edit and button, slots 20 to 29 take
// the labels. On page 2, row 3 fills slots 6, 7 and 23, and its label is kChannelLabels[23],
// "24.". Page 5 ends at index 59, the last label; a higher page would read past the array, which a
// constant expression rejects.
constexpr std::array<ControlTemplate, 30> MakePageControls(int page) {
  std::array<ControlTemplate, 30> controls{};
  for (int j = 0; j < 10; ++j) {
    const PageRow& row = kPageRows[j];
    // The ids depend on the row alone and so repeat on all six pages: an id names a channel only
    // together with its page.
    controls[static_cast<std::size_t>(2 * j)] = {
        kPageValueEdits[j], ControlKind::kEdit, "", 40, row.editY, 49, 14, kEditStyle};
    controls[static_cast<std::size_t>(2 * j + 1)] = {kPageZeroButtons[j],
                                                     ControlKind::kPushButton,
                                                     TextId::kZero,
                                                     97,
                                                     row.buttonY,
                                                     30,
                                                     16,
                                                     kTabStop};
    // The labels come after all edits and buttons, so they do not stand between them in the tab
    // order.
    controls[static_cast<std::size_t>(20 + j)] = {kNoId,
                                                  ControlKind::kStatic,
                                                  kChannelLabels[10 * page + j],
                                                  16,
                                                  row.labelY,
                                                  row.labelWidth,
                                                  8,
                                                  kNoStyle};
  }
  return controls;
}

// Kept as a named constant because the templates hold only spans into it, and those need arrays
// that last as long as the program.
constexpr std::array<std::array<ControlTemplate, 30>, 6> kPageControls = {
    MakePageControls(0), MakePageControls(1), MakePageControls(2),
    MakePageControls(3), MakePageControls(4), MakePageControls(5),
};

// The limits table, template 104: three columns of 20 channels (label, upper and lower edits,
// the latest reading, its verdict) under a row of headings, then the buttons.
constexpr int kTableRows = 20;
// A column's cells end at 148 + 24 = 172, so this step leaves a gap of 8 before the next column.
constexpr int kTableColumnStep = 180;
constexpr int kTableRowStep = 13;
constexpr int kTableTop = 20;
// 20 + 20 * 13 + 8 = 288: the buttons start 8 units below the last row's step.
constexpr int kTableButtonsY = kTableTop + kTableRows * kTableRowStep + 8;
// 7 + 540 - 8 + 7 = 546: a margin on each side, and the gap after the third column taken off
// again.
constexpr int kTableWidth = 7 + 3 * kTableColumnStep - 8 + 7;

// One column of cells within each block of channels; the heading and the cells below it share its
// x and width, so they stay aligned.
struct TableColumn {
  TextId heading;
  int x, width;
};
// Label, upper, lower, reading, verdict; x from the column's left edge.
constexpr TableColumn kTableColumns[] = {
    {TextId::kTableChannel, 0, 16},   {TextId::kTableUpper, 18, 40},
    {TextId::kTableLower, 60, 40},    {TextId::kTableReading, 102, 44},
    {TextId::kTableVerdict, 148, 24},
};

// Fills the array in tab order: headings, then the channels one after the other, then the buttons.
// The size must match the number of `add` calls: 15 headings, 5 cells for each of 60 channels and
// 4 buttons make 319. One call too many fails to compile, but one too few leaves a blank control
// with id 0 at the end.
constexpr auto kLimitsTableControls = [] {
  constexpr std::size_t kHeadings = 3 * std::size(kTableColumns);
  std::array<ControlTemplate, kHeadings + 5 * kChannelLabelCount + 4> controls{};
  std::size_t at = 0;
  const auto add = [&](int id, ControlKind kind, TemplateText text, int x, int y, int width,
                       int height, uint32_t style) {
    controls[at++] = {id, kind, text, x, y, width, height, style};
  };
  for (int column = 0; column < 3; ++column) {
    for (const TableColumn& c : kTableColumns) {
      add(kNoId, ControlKind::kStatic, c.heading, 7 + column * kTableColumnStep + c.x, 7, c.width,
          8, kNoStyle);
    }
  }
  for (int channel = 1; channel <= kChannelLabelCount; ++channel) {
    // The channels run down a block before the next one starts. Channel 25 gives 24 / 20 = 1 and
    // 24 % 20 = 4, so its left edge is 7 + 180 = 187 and its y is 20 + 4 * 13 = 72.
    const int left = 7 + (channel - 1) / kTableRows * kTableColumnStep;
    const int y = kTableTop + (channel - 1) % kTableRows * kTableRowStep;
    const auto cell = [&](int id, ControlKind kind, TemplateText text, int column) {
      const TableColumn& c = kTableColumns[column];
      const bool edit = kind == ControlKind::kEdit;
      // A text is 8 high against an edit's 12, so it starts 2 lower to sit in the middle of the
      // row.
      add(id, kind, text, left + c.x, edit ? y : y + 2, c.width, edit ? 12 : 8,
          edit ? kEditStyle : kNoStyle);
    };
    // The last argument indexes kTableColumns, so these numbers must follow the order of that
    // table. Each id is its base plus the channel, counted from 1.
    cell(kNoId, ControlKind::kStatic, kChannelLabels[channel - 1], 0);
    cell(kTableUpperBase + channel, ControlKind::kEdit, "", 1);
    cell(kTableLowerBase + channel, ControlKind::kEdit, "", 2);
    cell(kTableReadingBase + channel, ControlKind::kStatic, "", 3);
    cell(kTableVerdictBase + channel, ControlKind::kStatic, "", 4);
  }
  // Right-aligns the last two buttons: OK at 546 - 111 = 435, Cancel 54 further at 489, ending at
  // 539 with the margin of 7 left over.
  const int okX = kTableWidth - 111;
  add(kTableLoadButton, ControlKind::kPushButton, TextId::kTableLoad, 7, kTableButtonsY, 50, 14,
      kTabStop);
  add(kTableSaveButton, ControlKind::kPushButton, TextId::kTableSave, 61, kTableButtonsY, 50, 14,
      kTabStop);
  add(kOkCommand, ControlKind::kDefPushButton, TextId::kOk, okX, kTableButtonsY, 50, 14, kTabStop);
  add(kCancelCommand, ControlKind::kPushButton, TextId::kCancel, okX + 54, kTableButtonsY, 50, 14,
      kTabStop);
  return controls;
}();

constexpr std::string_view kDialogFont = "MS Shell Dlg";
// Leaves out kVisible, which the other dialogs here carry.
constexpr uint32_t kPageStyle = kChild | kSystemMenu | kModalFrame;

// The main window's height is without kMainGrowth. The limits table's adds 21 to its button row,
// 14 for the buttons and 7 for the margin. Entry kFirstPageTemplate + k must take
// kPageControls[k], or a page shows another page's channel labels. The pages use 8 points and the
// rest 9, so the same number of dialog units is a different size on a page than in the main
// window.
constexpr DialogTemplate kTemplates[] = {
    {kAboutTemplate, TextId::kAboutCaption, 170, 62, 9, kDialogFont,
     kPopup | kModalFrame | kSystemMenu | kVisible, kAboutControls},
    {kSpcTemplate, "SPC", 453, 283, 9, kDialogFont, kPopup | kModalFrame | kSystemMenu | kVisible,
     kSpcControls},
    {kLimitsTableTemplate, TextId::kLimitsTableCaption, kTableWidth, kTableButtonsY + 21, 9,
     kDialogFont, kPopup | kModalFrame | kSystemMenu | kVisible, kLimitsTableControls},
    {kMainTemplate, TextId::kMainCaption, 625, 235, 9, kDialogFont,
     kPopup | kVisible | kSystemMenu | kResizable | kAppWindow, kMainControls},
    {kFirstPageTemplate + 0, "", 147, 218, 8, kDialogFont, kPageStyle, kPageControls[0]},
    {kFirstPageTemplate + 1, "", 147, 218, 8, kDialogFont, kPageStyle, kPageControls[1]},
    {kFirstPageTemplate + 2, "", 147, 218, 8, kDialogFont, kPageStyle, kPageControls[2]},
    {kFirstPageTemplate + 3, "", 147, 218, 8, kDialogFont, kPageStyle, kPageControls[3]},
    {kFirstPageTemplate + 4, "", 147, 218, 8, kDialogFont, kPageStyle, kPageControls[4]},
    {kFirstPageTemplate + 5, "", 147, 218, 8, kDialogFont, kPageStyle, kPageControls[5]},
};

// Keeps the text's id rather than its words, so that LoadString fetches them at each call and no
// language is fixed in the table.
struct StringEntry {
  int id;
  TextId text;
};
constexpr StringEntry kStrings[] = {
    {kAboutMenuString, TextId::kAboutMenu},
};

}  // namespace

// The pointer leads into the constant table: it stays valid for the whole run, and the caller must
// not delete it. Ids have to be unique, since the first match wins.
const DialogTemplate* FindDialogTemplate(int id) {
  for (const DialogTemplate& dialog : kTemplates) {
    if (dialog.id == id) return &dialog;
  }
  return nullptr;
}

std::span<const DialogTemplate> AllDialogTemplates() {
  return kTemplates;
}

// For a template without such controls the result is an empty span and a growth of 0, so callers
// can loop and add without asking first.
ControlsBelow FindControlsBelow(int templateId) {
  if (templateId == kMainTemplate) return {kMainControlsBelow, kMainGrowth};
  return {};
}

// Searches the template's own controls first, then those below it, so an id used in both would
// give the template's. Labels and group boxes share kNoId; asking for that returns merely the
// first of them.
const ControlTemplate* FindControl(const DialogTemplate& dialog, int id) {
  for (const ControlTemplate& control : dialog.controls) {
    if (control.id == id) return &control;
  }
  // Goes by the dialog's id, so for any template but the main window's this loop has nothing to
  // run over.
  for (const ControlTemplate& control : FindControlsBelow(dialog.id).controls) {
    if (control.id == id) return &control;
  }
  return nullptr;
}

// An unknown id gives an empty view, not an error, so a missing entry in kStrings shows up only as
// a blank text.
std::string_view LoadString(int id) {
  for (const StringEntry& entry : kStrings) {
    if (entry.id == id) return Text(entry.text);
  }
  return {};
}

}  // namespace tarvix::res
