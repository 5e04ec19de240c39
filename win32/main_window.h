// The Win32 front end of the window: the main window and its six channel pages built from the
// templates of res/, the platform's side of every control call of the window's logic, and its
// events forwarded to that logic. It holds no rule of the program. UI thread, except Post.
#pragma once

#include "hub/windows_api.h"
// The control interface has a MessageBox of its own, which <windows.h> would rename.
#undef MessageBox

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dialog/tarvix_dlg.h"
#include "win32/dialog_template.h"
#include "win32/gdi_handles.h"

namespace tarvix::win32 {

class MainWindow final : public dialog::DialogControls {
 public:
  MainWindow(HINSTANCE instance, dialog::Options options);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Creates the window, shown, and runs the logic's start-up. False when Windows refused.
  bool Create();
  // Handles one message as a modal dialog's loop does: Tab, Enter and Esc go to the dialog.
  void Dispatch(MSG& message);
  // Runs the messages until the window has ended or WM_QUIT came; returns the window's result
  // (0 when it ended by WM_QUIT, after the close command has run).
  int RunModal();
  // Runs `task` once on the UI thread after `delay`.
  void RunLater(std::chrono::milliseconds delay, std::function<void()> task);

  HWND Window() const { return window_.load(); }
  HWND PageWindow(int page) const { return pages_[static_cast<std::size_t>(page)]; }
  // The control's window, or nullptr.
  HWND Control(dialog::ControlId id) const;
  bool Ended() const { return ended_; }
  int Result() const { return result_; }
  dialog::CTarvixDlg& Logic() { return *logic_; }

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
  void SetWaitCursor(bool wait) override;
  std::vector<std::string> SerialPortNames() override;
  void Post(std::function<void()> task) override;
  void PostponeStatusTimer() override;

  // The text colour a value box of this look is drawn in.
  static COLORREF LookColour(dialog::ValueLook look);

 private:
  static INT_PTR CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static INT_PTR CALLBACK PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static INT_PTR CALLBACK ModalProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR OnMainMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR OnPageMessage(int page, UINT message, WPARAM wParam, LPARAM lParam);
  void OnInitDialog(HWND window);
  void CreatePages();
  // Any WM_COMMAND of the main window or a page, as its control's event for the logic.
  bool OnCommand(int dialog, int id, int code);
  void PaintIcon();
  void RunPosted();
  // What every dialog of the window answers alike: the value boxes' colours and the wait
  // cursor. True when handled, with the dialog procedure's result in *result.
  bool OnBoxMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result);
  INT_PTR ColourValueBox(HWND box, HDC dc, UINT message);
  static LRESULT CALLBACK DisabledBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam);
  void FindControls();
  void DrawTab(const DRAWITEMSTRUCT& item);
  // Records the controls of `dialog`, the children of `parent`.
  void AddControls(int dialog, HWND parent);
  void PaintDisabledBox(HWND box);
  bool SetWaitCursorIfBusy();
  // A key that presses a button, from any control of the window; true when it did.
  bool PressShortcut(const MSG& message);
  // Ctrl+Tab or Ctrl+PageDown, and with Shift or PageUp backwards, from any control of the
  // window: the next or previous page, as a click on its tab; true when it turned one.
  bool TurnPage(const MSG& message);
  // What a message box or a file chooser belongs to: the modal dialog in front, else the main
  // window. Its owner is the window the box disables until it is answered.
  HWND Front() const;

  HINSTANCE instance_;
  dialog::Options options_;
  DialogTemplateBuffer mainTemplate_;
  std::atomic<HWND> window_{nullptr};
  HWND tabs_ = nullptr;
  std::array<HWND, kPageCount> pages_{};
  std::array<bool, kPageCount> tabMarks_{};
  std::map<int, HWND> modals_;  // the modal dialogs running, by template
  // A control and its kind from the template, recorded once: GetDlgItem asks the window
  // server for the dialog's children on each call, and so would GetClassNameW for the kind.
  struct ControlEntry {
    HWND window = nullptr;
    res::ControlKind kind = res::ControlKind::kStatic;
  };
  ControlEntry Find(dialog::ControlId id) const;
  // Every control of the window and its pages by id.
  std::map<std::pair<int, int>, ControlEntry> controls_;
  WNDPROC largeDisplayProc_ = nullptr;  // the edit control's own, under DisabledBoxProc
  std::unique_ptr<dialog::CTarvixDlg> logic_;
  bool ended_ = false;
  int result_ = 0;
  bool waiting_ = false;
  int systemMenuCommand_ = -1;
  std::map<UINT, dialog::ControlId> shortcuts_;  // virtual key: the button it presses

  HICON bigIcon_ = nullptr;
  HICON smallIcon_ = nullptr;
  std::vector<GdiObject<HFONT>> fonts_;
  std::map<HWND, dialog::ValueLook> looks_;
  std::map<HWND, std::wstring> deferredTexts_;  // for the boxes of hidden pages
  GdiObject<HBRUSH> boxBrush_;

  std::map<UINT_PTR, std::function<void()>> timers_;
  UINT_PTR nextTimer_ = 100;

  std::mutex postedMutex_;
  std::deque<std::function<void()>> posted_;
  bool postPending_ = false;
};

}  // namespace tarvix::win32
