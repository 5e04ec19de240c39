// The main window in Qt: a view over the window's logic (dialog/tarvix_dlg.h). It builds the
// controls from the templates, forwards every control's event to the logic's table of events
// and carries out the logic's control calls; every rule of the program is the logic's.
#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>
#include <array>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "dialog/dialog_controls.h"
#include "dialog/tarvix_dlg.h"
#include "qt/trend_view.h"
#include "res/templates.h"

class QAction;
class QShortcut;
class QStatusBar;

namespace tarvix::qt {

class ModalDialog;
class PageWindow;
class TabControl;

class MainWindow final : public QDialog, private dialog::DialogControls {
  Q_OBJECT
 public:
  explicit MainWindow(const dialog::Options& options);
  MainWindow() : MainWindow(dialog::Options{}) {}
  ~MainWindow() override;

  // The connect command, as its button runs it (the command line's --connect).
  void OnConnect() {
    logic_.OnControlEvent({res::kMainTemplate, res::kConnectButton}, dialog::EventKind::kAction);
  }
  // The shutdown, for a program whose event loop ended without the window closing.
  void Shutdown() { logic_.Shutdown(); }

  dialog::CTarvixDlg& Logic() { return logic_; }
  MonitorState& State() { return logic_.State(); }
  TrendView& Trend() { return *trend_; }
  // Channel page `index` (0 to 5); a page is built when it is first shown or asked for.
  PageWindow* Page(int index);
  QAction* AboutAction() const { return aboutAction_; }
  QStatusBar* StatusLine() const { return statusLine_; }

 protected:
  void accept() override;
  void reject() override;
  void done(int result) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // What the control calls need to know of a control, recorded as it is built.
  enum class Kind { kButton, kEdit, kComboBox, kLabel, kTabControl, kStatusLine, kOther };
  struct Control {
    QWidget* widget = nullptr;
    Kind kind = Kind::kOther;
  };

  // What the logic gave a box of a page out of sight, for when the page is shown.
  struct Deferred {
    std::optional<QString> text;
    std::optional<dialog::ValueLook> look;
  };

  void BuildControls();
  void AddControls(int dialog, const std::map<int, QWidget*>& built);
  void ForwardEvents();
  void Forward(dialog::ControlId id, const Control& control);
  void PlacePages();
  PageWindow* BuildPage(int index);
  bool OutOfSight(dialog::ControlId id) const;
  Control Find(dialog::ControlId id);
  void WriteText(const Control& control, const QString& text);
  void WriteLook(QWidget* widget, dialog::ValueLook look);

  // DialogControls.
  std::string GetText(dialog::ControlId id) override;
  void SetText(dialog::ControlId id, std::string_view text) override;
  void AddEntry(dialog::ControlId id, std::string_view text) override;
  int EntryCount(dialog::ControlId id) override;
  std::string EntryText(dialog::ControlId id, int index) override;
  int GetSelection(dialog::ControlId id) override;
  void SetSelection(dialog::ControlId id, int index) override;
  void Enable(dialog::ControlId id, bool enabled) override;
  void Show(dialog::ControlId id, bool visible) override;
  void ShowDialog(int dialog, bool visible) override;
  void SetLook(dialog::ControlId id, dialog::ValueLook look) override;
  void SetFont(dialog::ControlId id, const dialog::FontSpec& font) override;
  void SetShortcut(dialog::ControlId button, std::string_view key) override;
  void MarkTab(dialog::ControlId id, int index, bool marked) override;
  void SetupChart(dialog::ControlId id, const dialog::ChartStyle& style) override;
  void ShowPoints(dialog::ControlId id, const dialog::TrendPoints& points) override;
  void ShowControlChart(dialog::ControlId id, const dialog::ControlChart& chart) override;
  void SetIcon(int icon) override;
  void AppendSystemMenuItem(int command, std::string_view text) override;
  void MessageBox(std::string_view text, std::string_view caption) override;
  bool AskYesNo(std::string_view text, std::string_view caption) override;
  int RunModal(int dialog, const std::function<void()>& opened) override;
  void EndModal(int dialog, int result) override;
  std::optional<std::string> ChooseFile(FileChoice choice, std::string_view caption,
                                        std::string_view extension,
                                        std::string_view suggested) override;
  std::optional<std::string> ChooseFolder(std::string_view caption,
                                          std::string_view start) override;
  void EndDialog(int result) override;
  // The open modal dialog, else this window: what boxes and choosers belong to.
  QWidget* Front();
  void SetWaitCursor(bool wait) override;
  std::vector<std::string> SerialPortNames() override;
  void Post(std::function<void()> task) override;
  void PostponeStatusTimer() override;

  std::map<std::pair<int, int>, Control> controls_;
  std::map<std::pair<int, int>, Deferred> deferred_;
  // The fonts of labels given while they were empty, for their first text (SetFont).
  struct PendingFont {
    dialog::FontSpec font;
    std::string face;  // owned here: the FontSpec only views its face
  };
  std::map<QWidget*, PendingFont> labelFonts_;
  TabControl* tabs_ = nullptr;
  std::array<PageWindow*, kPageCount> pages_{};
  QStatusBar* statusLine_ = nullptr;
  std::map<int, ModalDialog*> modals_;  // the modal dialogs running, by template
  QAction* aboutAction_ = nullptr;
  std::map<std::pair<int, int>, QShortcut*> shortcuts_;  // by the button each presses
  std::unique_ptr<TrendView> trend_;
  QTimer statusTimer_;
  bool waitCursor_ = false;
  bool forwarding_ = false;  // the controls' events reach the logic: a page built later too
  // The ports as the window starts, looked up beside the building of its controls.
  std::future<std::vector<std::string>> startPortNames_;
  dialog::CTarvixDlg logic_;  // last: the workers it starts use everything above
};

// A font as Windows' CreateFont makes it: the face (or its stand-in), the weight, a character
// cell `height` pixels high and characters about `width` pixels wide.
QFont WindowsFont(const dialog::FontSpec& wanted);

}  // namespace tarvix::qt
