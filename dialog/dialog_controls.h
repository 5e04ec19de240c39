// What the window's logic asks of a front end: its controls, reached by (template id, control
// id) as the templates in res/ number them, and the few platform services a dialog needs.
//
// The logic (dialog/tarvix_dlg.h) holds every rule of the program; a front end builds the
// controls from the templates, forwards their events to the logic, and implements these calls.
// Every call is made on the UI thread, except Post, which any thread may call.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvix::dialog {

// What a dialog ends with: its OK and Cancel commands.
inline constexpr int kOkResult = 1;
inline constexpr int kCancelResult = 2;

// A control: the dialog template it belongs to (102 the main window, 132 to 137 the pages,
// 100 the about box) and its id in that template (res/resource_ids.h).
struct ControlId {
  int dialog;
  int control;
  bool operator==(const ControlId&) const = default;
};

// What a control reports to the logic: a button pressed (or the dialog's OK and Cancel
// commands), or a list's or the tab control's choice changed by the operator.
enum class EventKind {
  kAction,
  kSelectionChange,
};

// How a value box shows what it holds.
enum class ValueLook {
  kEmpty,        // no reading since connecting: the box is empty (the logic clears its text)
  kLive,         // a reading of the latest poll, in the normal text colour
  kStale,        // the last reading, kept after a failed poll: grey
  kOutOfLimits,  // a live reading outside its channel's limits: red
  kPassed,       // a part within every limit: green
};

// The text colour of each look, 0xRRGGBB, or none for the platform's own text colour. Grey
// still reads, but plainly not as a live value; red and the normal text colour reach 7:1 on
// the boxes' light grounds, the disabled large display's included.
struct LookColour {
  bool platformText;
  unsigned rgb;
};
constexpr LookColour ColourOf(ValueLook look) {
  switch (look) {
    case ValueLook::kStale:
      return {false, 0x808080};
    case ValueLook::kOutOfLimits:
      return {false, 0xB00000};
    case ValueLook::kPassed:
      return {false, 0x006000};
    case ValueLook::kEmpty:
    case ValueLook::kLive:
      break;
  }
  return {true, 0};
}

// The trend chart's axes, its line, and what is drawn beside the line. The logic styles it at
// start-up and again whenever the left axis or the limit lines change; the points stay.
struct ChartStyle {
  double xMin = -1.0, xMax = 51.0, xTick = 10.0;  // bottom axis, labels without decimals
  double yMin = -25.0, yMax = 25.0, yTick = 5.0;  // left axis, ticks on multiples of yTick
  int yDecimals = 0;                              // of the left axis's labels
  int lineWidth = 5;                              // pixels
  unsigned lineColour = 0x000000;                 // 0xRRGGBB
  // Thin lines across the plot at these values (a channel's limits), in limitColour.
  std::vector<double> limitLines;
  unsigned limitColour = 0xB00000;
  std::string title;  // above the plot (UTF-8); empty: none, and the plot keeps the room
  bool operator==(const ChartStyle&) const = default;
};

struct TrendPoint {
  double x, y;
};
inline constexpr int kTrendPoints = 50;
// The readings since the trend was last reset, at most kTrendPoints of them, oldest first; no
// point stands for a slot that no reading has filled.
using TrendPoints = std::vector<TrendPoint>;

// A control chart of the SPC dialog, as plain data: the logic has decided every number and
// colour, the view only maps them into its plot. Points and lines are cut at the plot's edges.
struct ChartLine {
  double y;
  std::string label;  // at the line's right end
  bool dashed;        // the control limits; the centre line is solid
  unsigned colour;    // 0xRRGGBB
};
struct ControlChart {
  std::string title;
  double xMin = 0.0, xMax = 1.0, xTick = 1.0;  // bottom axis, labels without decimals
  double yMin = 0.0, yMax = 1.0, yTick = 0.5;  // left axis, labels with yDecimals
  int yDecimals = 1;
  std::vector<TrendPoint> points;  // joined by a line, each with a dot
  unsigned pointColour = 0x000000;
  std::vector<std::size_t> marked;  // indexes into points: a larger dot of markColour
  unsigned markColour = 0xB00000;
  std::vector<ChartLine> lines;
};

// The large display's font: as Windows' CreateFont takes it.
struct FontSpec {
  int height = 60;    // character cell, pixels
  int width = 20;     // average character width, pixels
  int weight = 1000;  // above the heaviest named weight (900)
  std::string_view face = "Arial";
};

class DialogControls {
 public:
  // Texts are UTF-8 throughout.
  virtual std::string GetText(ControlId id) = 0;
  virtual void SetText(ControlId id, std::string_view text) = 0;

  // Lists: a combo box's entries, or the tab control's tabs. An entry goes to its sorted place
  // when the template gives the list the sorted style, else to the end. -1: no selection.
  virtual void AddEntry(ControlId id, std::string_view text) = 0;
  virtual int EntryCount(ControlId id) = 0;
  virtual std::string EntryText(ControlId id, int index) = 0;
  virtual int GetSelection(ControlId id) = 0;
  virtual void SetSelection(ControlId id, int index) = 0;  // -1 clears it

  virtual void Enable(ControlId id, bool enabled) = 0;
  virtual void Show(ControlId id, bool visible) = 0;
  // Shows or hides a whole child dialog (a channel page, template 132 to 137).
  virtual void ShowDialog(int dialog, bool visible) = 0;

  virtual void SetLook(ControlId id, ValueLook look) = 0;
  virtual void SetFont(ControlId id, const FontSpec& font) = 0;
  // A key ("F1" to "F12") that presses `button` from anywhere in the window: its action event
  // goes to the logic as a click's does. A later call for the button replaces its key.
  virtual void SetShortcut(ControlId button, std::string_view key) = 0;
  // Draws tab `index` of the tab control `id` marked (red) or plainly; its text stays.
  virtual void MarkTab(ControlId id, int index, bool marked) = 0;

  // The trend chart control: its style (again whenever it changes), and its points.
  virtual void SetupChart(ControlId id, const ChartStyle& style) = 0;
  virtual void ShowPoints(ControlId id, const TrendPoints& points) = 0;

  // A control chart control (window class res::kSpcChartClass): draws `chart` in place of
  // what it showed.
  virtual void ShowControlChart(ControlId id, const ControlChart& chart) = 0;

  // The main window's frame: its icon, and a system-menu item whose choice the front end
  // passes to the logic's OnSysCommand.
  virtual void SetIcon(int icon) = 0;
  virtual void AppendSystemMenuItem(int command, std::string_view text) = 0;

  // Modal, OK button only, no icon. An empty caption stands for the application's name.
  virtual void MessageBox(std::string_view text, std::string_view caption) = 0;
  // Modal, Yes and No; true for Yes.
  virtual bool AskYesNo(std::string_view text, std::string_view caption) = 0;
  // Runs a dialog of its own template modally over the main window (the about box, the limits
  // table, SPC). While it runs, its controls are reached by (dialog, id) through the calls
  // above and their events go to the logic's OnControlEvent as the main window's do; `opened`
  // runs once its controls exist, before it shows. Its OK and Cancel commands (its buttons of
  // those ids, Enter, Esc, the close button) end it with that result unless a row of the
  // events table names them; then that row's handler ends it with EndModal. Returns the
  // result it ended with.
  virtual int RunModal(int dialog, const std::function<void()>& opened = {}) = 0;
  virtual void EndModal(int dialog, int result) = 0;

  // The platform's file dialog over the window, for files ending in `.extension` (csv, ini);
  // the chosen path, or none when the operator cancelled. `suggested`: a folder, or a file
  // name to start from.
  enum class FileChoice { kOpen, kSave };
  virtual std::optional<std::string> ChooseFile(FileChoice choice, std::string_view caption,
                                                std::string_view extension,
                                                std::string_view suggested) = 0;
  // The platform's folder dialog, starting at `start` (empty: the working directory).
  virtual std::optional<std::string> ChooseFolder(std::string_view caption,
                                                  std::string_view start) = 0;
  // Ends the main window with a result (1 OK, 2 Cancel).
  virtual void EndDialog(int result) = 0;

  // The wait cursor while a command blocks the UI thread; false brings the arrow back.
  virtual void SetWaitCursor(bool wait) = 0;

  // The serial ports present, by the names the port box lists (COM3, ttyUSB0, ...).
  virtual std::vector<std::string> SerialPortNames() = 0;

  // Any thread: runs `task` once on the UI thread, later, without waiting for it. A task
  // posted while the window is closing may be dropped.
  virtual void Post(std::function<void()> task) = 0;

  // A poll was just shown: the front end's timer calls OnStatusTimer a whole kStatusRefresh
  // from now, not sooner. While polls come, the status line is refreshed with them instead.
  virtual void PostponeStatusTimer() = 0;

 protected:
  ~DialogControls() = default;
};

}  // namespace tarvix::dialog
