#include "win32/main_window.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>
#include <charconv>
#include <cwchar>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "res/resource_ids.h"
#include "res/templates.h"
#include "win32/message_box.h"
#include "win32/serial_ports.h"
#include "win32/spc_chart.h"
#include "win32/trend_chart.h"
#include "win32/wide_text.h"

namespace tarvix::win32 {
namespace {

constexpr UINT kPostedMessage = WM_APP + 1;
constexpr UINT_PTR kStatusTimer = 1;
// Commands at or above this are the system menu's own (move, size, close, ...).
constexpr WPARAM kFirstSystemCommand = 0xF000;

// The page rectangle inside the tab control's client area, in pixels at 96 dots per inch:
// below the tabs and within the frame.
constexpr RECT kPageInset{1, 20, 2, 1};  // left, top, right, bottom

// Setting the timer again under its id counts its interval afresh from now.
void SetStatusTimer(HWND window) {
  SetTimer(window, kStatusTimer, static_cast<UINT>(dialog::CTarvixDlg::kStatusRefresh.count()),
           nullptr);
}

int Dpi(HWND window) {
  HDC dc = GetDC(window);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(window, dc);
  return dpi > 0 ? dpi : 96;
}

std::wstring WindowText(HWND control) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring ComboEntry(HWND box, int index) {
  const LRESULT length = SendMessageW(box, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == CB_ERR) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(index),
               reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

}  // namespace

MainWindow::MainWindow(HINSTANCE instance, dialog::Options options)
    : instance_(instance),
      options_(std::move(options)),
      mainTemplate_(*res::FindDialogTemplate(res::kMainTemplate),
                    res::FindControlsBelow(res::kMainTemplate).controls,
                    res::FindControlsBelow(res::kMainTemplate).growth) {}

MainWindow::~MainWindow() {
  if (HWND window = window_.load()) DestroyWindow(window);
  logic_.reset();
  if (bigIcon_) DestroyIcon(bigIcon_);
  if (smallIcon_) DestroyIcon(smallIcon_);
}

bool MainWindow::Create() {
  return CreateDialogIndirectParamW(instance_, mainTemplate_.Get(), nullptr, MainProc,
                                    reinterpret_cast<LPARAM>(this)) != nullptr;
}

void MainWindow::Dispatch(MSG& message) {
  const HWND window = window_.load();
  if (PressShortcut(message) || TurnPage(message)) return;
  if (window != nullptr && IsDialogMessageW(window, &message)) return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

int MainWindow::RunModal() {
  MSG message;
  while (!ended_) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      // WM_QUIT: the session ends; the close command runs as for the close button.
      if (!ended_ && logic_) logic_->OnClose();
      return 0;
    }
    if (got < 0) break;
    Dispatch(message);
  }
  return result_;
}

void MainWindow::RunLater(std::chrono::milliseconds delay, std::function<void()> task) {
  const UINT_PTR id = nextTimer_++;
  timers_[id] = std::move(task);
  SetTimer(window_.load(), id, static_cast<UINT>(delay.count()), nullptr);
}

HWND MainWindow::Control(dialog::ControlId id) const {
  return Find(id).window;
}

MainWindow::ControlEntry MainWindow::Find(dialog::ControlId id) const {
  const auto found = controls_.find({id.dialog, id.control});
  return found != controls_.end() ? found->second : ControlEntry{};
}

void MainWindow::AddControls(int dialog, HWND parent) {
  const res::DialogTemplate& source = *res::FindDialogTemplate(dialog);
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    const int id = GetDlgCtrlID(child);
    if (const res::ControlTemplate* control = res::FindControl(source, id)) {
      controls_.try_emplace({dialog, id}, ControlEntry{child, control->kind});
    }
  }
}

void MainWindow::FindControls() {
  AddControls(res::kMainTemplate, window_.load());
  for (int k = 0; k < kPageCount; ++k) {
    AddControls(res::kFirstPageTemplate + k, pages_[static_cast<std::size_t>(k)]);
  }
}

INT_PTR CALLBACK MainWindow::MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) SetWindowLongPtrW(window, DWLP_USER, lParam);
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, DWLP_USER));
  return self != nullptr ? self->OnMainMessage(window, message, wParam, lParam) : FALSE;
}

INT_PTR CALLBACK MainWindow::PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    return FALSE;  // the focus stays where it is
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, DWLP_USER));
  if (self == nullptr) return FALSE;
  const auto page = std::find(self->pages_.begin(), self->pages_.end(), window);
  if (page == self->pages_.end()) return FALSE;
  return self->OnPageMessage(static_cast<int>(page - self->pages_.begin()), message, wParam,
                             lParam);
}

INT_PTR MainWindow::OnMainMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (INT_PTR result = 0; OnBoxMessage(window, message, wParam, lParam, &result)) return result;
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog(window);
      return TRUE;
    case WM_COMMAND:
      OnCommand(res::kMainTemplate, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->code != TCN_SELCHANGE || !logic_) return FALSE;
      const int id = static_cast<int>(header->idFrom);
      if (Find({res::kMainTemplate, id}).kind != res::ControlKind::kTabControl) return FALSE;
      logic_->OnControlEvent({res::kMainTemplate, id}, dialog::EventKind::kSelectionChange);
      SetWindowLongPtrW(window, DWLP_MSGRESULT, 0);
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item->CtlType != ODT_TAB || item->hwndItem != tabs_) return FALSE;
      DrawTab(*item);
      SetWindowLongPtrW(window, DWLP_MSGRESULT, TRUE);
      return TRUE;
    }
    case WM_SYSCOMMAND:
      if (wParam >= kFirstSystemCommand) return FALSE;  // the platform's own handling
      logic_->OnSysCommand(static_cast<int>(wParam));
      return TRUE;
    case WM_CLOSE:
      logic_->OnClose();
      return TRUE;
    case WM_QUERYENDSESSION:
      // Nothing here holds the session up: a record under way is closed whole at its end.
      SetWindowLongPtrW(window, DWLP_MSGRESULT, TRUE);
      return TRUE;
    case WM_ENDSESSION:
      // Windows may end the process as soon as this returns: the workers are joined and the
      // record file closed now, as the close button does, or the last rows could be lost.
      if (wParam) logic_->OnClose();
      SetWindowLongPtrW(window, DWLP_MSGRESULT, 0);
      return TRUE;
    case WM_TIMER: {
      if (wParam == kStatusTimer) {
        logic_->OnStatusTimer();
        return TRUE;
      }
      const auto timer = timers_.find(wParam);
      if (timer == timers_.end()) return FALSE;
      KillTimer(window, wParam);
      const std::function<void()> task = std::move(timer->second);
      timers_.erase(timer);
      task();
      return TRUE;
    }
    case kPostedMessage:
      RunPosted();
      return TRUE;
    case WM_PAINT:
      if (!IsIconic(window)) return FALSE;
      PaintIcon();
      return TRUE;
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(bigIcon_);
    case WM_DESTROY:
      // The workers go before any control does.
      KillTimer(window, kStatusTimer);
      if (logic_) logic_->Shutdown();
      ended_ = true;
      window_.store(nullptr);
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR MainWindow::OnPageMessage(int page, UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND window = pages_[static_cast<std::size_t>(page)];
  if (INT_PTR result = 0; OnBoxMessage(window, message, wParam, lParam, &result)) return result;
  if (message != WM_COMMAND) return FALSE;
  return OnCommand(res::kFirstPageTemplate + page, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
}

void MainWindow::OnInitDialog(HWND window) {
  window_.store(window);
  tabs_ = GetDlgItem(window, res::kTabControl);
  // Six tabs share the control's width: each as wide as its number, not the default minimum
  // that would push the last ones behind scroll arrows.
  SendMessageW(tabs_, TCM_SETMINTABWIDTH, 0, 0);
  boxBrush_.reset(CreateSolidBrush(GetSysColor(COLOR_WINDOW)));
  CreatePages();
  FindControls();
  // The edit control keeps its state in extra bytes of its own; the user data is the
  // program's. No SetWindowSubclass: it looks its chain up as a window property, a request to
  // the window server, on every message.
  const HWND large = Control({res::kMainTemplate, res::kLargeDisplay});
  SetWindowLongPtrW(large, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  largeDisplayProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(large, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DisabledBoxProc)));
  logic_ = std::make_unique<dialog::CTarvixDlg>(*this, options_);
  logic_->OnInitDialog();
  SetStatusTimer(window);
}

void MainWindow::CreatePages() {
  RECT area;
  GetClientRect(tabs_, &area);
  const int dpi = Dpi(tabs_);
  area.left += MulDiv(kPageInset.left, dpi, 96);
  area.top += MulDiv(kPageInset.top, dpi, 96);
  area.right -= MulDiv(kPageInset.right, dpi, 96);
  area.bottom -= MulDiv(kPageInset.bottom, dpi, 96);
  for (int k = 0; k < kPageCount; ++k) {
    const DialogTemplateBuffer page(*res::FindDialogTemplate(res::kFirstPageTemplate + k));
    const HWND pageWindow = CreateDialogIndirectParamW(instance_, page.Get(), tabs_, PageProc,
                                                       reinterpret_cast<LPARAM>(this));
    pages_[static_cast<std::size_t>(k)] = pageWindow;
    MoveWindow(pageWindow, area.left, area.top, area.right - area.left, area.bottom - area.top,
               TRUE);
  }
}

bool MainWindow::OnCommand(int dialog, int id, int code) {
  if (!logic_) return false;  // while the dialogs are being built
  // A notification code means something only for its kind of control. A command of no control
  // (IDOK and IDCANCEL from Enter and Esc) comes as a click.
  const auto found = controls_.find({dialog, id});
  std::optional<dialog::EventKind> kind;
  if (found == controls_.end()) {
    if (code == BN_CLICKED) kind = dialog::EventKind::kAction;
  } else {
    switch (found->second.kind) {
      case res::ControlKind::kPushButton:
      case res::ControlKind::kDefPushButton:
        if (code == BN_CLICKED) kind = dialog::EventKind::kAction;
        break;
      case res::ControlKind::kComboBox:
        // A choice from the list; typing sends no CBN_SELCHANGE.
        if (code == CBN_SELCHANGE) kind = dialog::EventKind::kSelectionChange;
        break;
      default:
        break;
    }
  }
  return kind && logic_->OnControlEvent({dialog, id}, *kind);
}

void MainWindow::PaintIcon() {
  const HWND window = window_.load();
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  SendMessageW(window, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client;
  GetClientRect(window, &client);
  const int x = (client.right - GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2;
  DrawIcon(dc, x, y, bigIcon_);
  EndPaint(window, &paint);
}

void MainWindow::RunPosted() {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(postedMutex_);
    std::swap(tasks, posted_);
    postPending_ = false;
  }
  for (const auto& task : tasks) task();
}

COLORREF MainWindow::LookColour(dialog::ValueLook look) {
  const dialog::LookColour colour = dialog::ColourOf(look);
  if (colour.platformText) return GetSysColor(COLOR_WINDOWTEXT);
  return RGB((colour.rgb >> 16) & 0xFF, (colour.rgb >> 8) & 0xFF, colour.rgb & 0xFF);
}

bool MainWindow::OnBoxMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam,
                              INT_PTR* result) {
  switch (message) {
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      *result =
          ColourValueBox(reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam), message);
      return *result != FALSE;
    case WM_SETCURSOR:
      if (!SetWaitCursorIfBusy()) return false;
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
      *result = TRUE;
      return true;
    default:
      return false;
  }
}

INT_PTR MainWindow::ColourValueBox(HWND box, HDC dc, UINT message) {
  const auto look = looks_.find(box);
  if (look == looks_.end()) return FALSE;
  // A disabled box (the large display) keeps the face colour; DisabledBoxProc draws its text.
  const int background = message == WM_CTLCOLORSTATIC ? COLOR_BTNFACE : COLOR_WINDOW;
  SetTextColor(dc, LookColour(look->second));
  SetBkColor(dc, GetSysColor(background));
  return reinterpret_cast<INT_PTR>(message == WM_CTLCOLORSTATIC ? GetSysColorBrush(COLOR_BTNFACE)
                                                                : boxBrush_.get());
}

// Windows greys a disabled edit's text whatever colour its dialog asks for. The large display
// stays disabled, since nobody types into it, but it must read across a room: it is drawn
// here, in its look's colour on the face colour.
LRESULT CALLBACK MainWindow::DisabledBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(box, GWLP_USERDATA));
  if (message != WM_PAINT || IsWindowEnabled(box)) {
    return CallWindowProcW(self->largeDisplayProc_, box, message, wParam, lParam);
  }
  self->PaintDisabledBox(box);
  return 0;
}

void MainWindow::PaintDisabledBox(HWND box) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(box, &paint);
  RECT area;
  GetClientRect(box, &area);
  FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
  const auto look = looks_.find(box);
  SetTextColor(dc, LookColour(look != looks_.end() ? look->second : dialog::ValueLook::kLive));
  SetBkMode(dc, TRANSPARENT);
  const HGDIOBJ font =
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(box, WM_GETFONT, 0, 0)));
  area.left += LOWORD(SendMessageW(box, EM_GETMARGINS, 0, 0));
  const std::wstring text = WindowText(box);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
            DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, font);
  EndPaint(box, &paint);
}

bool MainWindow::SetWaitCursorIfBusy() {
  if (!waiting_) return false;
  SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  return true;
}

std::string MainWindow::GetText(dialog::ControlId id) {
  const HWND control = Control(id);
  if (control == nullptr) return {};
  const auto deferred = deferredTexts_.find(control);
  return Narrow(deferred != deferredTexts_.end() ? deferred->second : WindowText(control));
}

void MainWindow::SetText(dialog::ControlId id, std::string_view text) {
  const HWND control = Control(id);
  if (control == nullptr) return;
  std::wstring wide = Widen(text);
  // A hidden page's box gets its text when the page is shown: an edit control lays out every
  // text it is given, shown or not, and sixty boxes ten times a second cost more than all the
  // rest of the window.
  const HWND page = GetParent(control);
  if (std::find(pages_.begin(), pages_.end(), page) != pages_.end() &&
      !(GetWindowLongW(page, GWL_STYLE) & WS_VISIBLE)) {
    deferredTexts_[control] = std::move(wide);
    return;
  }
  deferredTexts_.erase(control);
  SetWindowTextW(control, wide.c_str());
}

void MainWindow::AddEntry(dialog::ControlId id, std::string_view text) {
  const ControlEntry found = Find(id);
  const HWND control = found.window;
  if (control == nullptr) return;
  std::wstring wide = Widen(text);
  if (found.kind == res::ControlKind::kTabControl) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = wide.data();
    const LRESULT count = SendMessageW(control, TCM_GETITEMCOUNT, 0, 0);
    SendMessageW(control, TCM_INSERTITEMW, static_cast<WPARAM>(count),
                 reinterpret_cast<LPARAM>(&item));
    return;
  }
  const res::DialogTemplate* dialog = res::FindDialogTemplate(id.dialog);
  if (dialog == nullptr || !IsSortedList(*dialog, id.control)) {
    SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    return;
  }
  // The Chinese collation, whatever the user's locale: "千" before "万", as the list's order
  // of precisions needs.
  const int count = static_cast<int>(SendMessageW(control, CB_GETCOUNT, 0, 0));
  int at = 0;
  while (at < count &&
         CompareStringEx(L"zh-CN", NORM_IGNORECASE, ComboEntry(control, at).c_str(), -1,
                         wide.c_str(), -1, nullptr, nullptr, 0) != CSTR_GREATER_THAN) {
    ++at;
  }
  SendMessageW(control, CB_INSERTSTRING, static_cast<WPARAM>(at),
               reinterpret_cast<LPARAM>(wide.c_str()));
}

int MainWindow::EntryCount(dialog::ControlId id) {
  const ControlEntry found = Find(id);
  const HWND control = found.window;
  if (control == nullptr) return 0;
  const UINT message = found.kind == res::ControlKind::kTabControl ? TCM_GETITEMCOUNT : CB_GETCOUNT;
  return std::max(0, static_cast<int>(SendMessageW(control, message, 0, 0)));
}

std::string MainWindow::EntryText(dialog::ControlId id, int index) {
  const ControlEntry found = Find(id);
  const HWND control = found.window;
  if (control == nullptr) return {};
  if (found.kind != res::ControlKind::kTabControl) return Narrow(ComboEntry(control, index));
  wchar_t text[64] = {};
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = 64;
  SendMessageW(control, TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  return Narrow(item.pszText);
}

int MainWindow::GetSelection(dialog::ControlId id) {
  const ControlEntry found = Find(id);
  const HWND control = found.window;
  if (control == nullptr) return -1;
  const UINT message = found.kind == res::ControlKind::kTabControl ? TCM_GETCURSEL : CB_GETCURSEL;
  return static_cast<int>(SendMessageW(control, message, 0, 0));
}

void MainWindow::SetSelection(dialog::ControlId id, int index) {
  const ControlEntry found = Find(id);
  const HWND control = found.window;
  if (control == nullptr) return;
  const UINT message = found.kind == res::ControlKind::kTabControl ? TCM_SETCURSEL : CB_SETCURSEL;
  SendMessageW(control, message, static_cast<WPARAM>(index), 0);
}

void MainWindow::Enable(dialog::ControlId id, bool enabled) {
  if (const HWND control = Control(id)) EnableWindow(control, enabled);
}

void MainWindow::Show(dialog::ControlId id, bool visible) {
  if (const HWND control = Control(id)) ShowWindow(control, visible ? SW_SHOW : SW_HIDE);
}

void MainWindow::ShowDialog(int dialog, bool visible) {
  const int k = dialog - res::kFirstPageTemplate;
  if (k < 0 || k >= kPageCount) return;
  const HWND page = pages_[static_cast<std::size_t>(k)];
  if (visible) {
    for (auto text = deferredTexts_.begin(); text != deferredTexts_.end();) {
      if (GetParent(text->first) != page) {
        ++text;
        continue;
      }
      SetWindowTextW(text->first, text->second.c_str());
      text = deferredTexts_.erase(text);
    }
  }
  ShowWindow(page, visible ? SW_SHOW : SW_HIDE);
}

void MainWindow::SetLook(dialog::ControlId id, dialog::ValueLook look) {
  const HWND control = Control(id);
  if (control == nullptr) return;
  const auto [entry, added] = looks_.try_emplace(control, look);
  if (!added && entry->second == look) return;
  entry->second = look;
  InvalidateRect(control, nullptr, TRUE);
}

void MainWindow::SetFont(dialog::ControlId id, const dialog::FontSpec& font) {
  const HWND control = Control(id);
  if (control == nullptr) return;
  // Pixels at 96 dots per inch; at 150 % the box is half as large again, and so is its type.
  const int dpi = Dpi(control);
  const std::wstring face = Widen(font.face);
  GdiObject<HFONT> made(CreateFontW(MulDiv(font.height, dpi, 96), MulDiv(font.width, dpi, 96), 0, 0,
                                    font.weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                    DEFAULT_PITCH | FF_DONTCARE, face.c_str()));
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(made.get()), TRUE);
  fonts_.push_back(std::move(made));
}

void MainWindow::SetShortcut(dialog::ControlId button, std::string_view key) {
  // "F1" to "F12".
  int number = 0;
  const char* end = key.data() + key.size();
  if (key.size() < 2 || key[0] != 'F' || std::from_chars(key.data() + 1, end, number).ptr != end ||
      number < 1 || number > 12) {
    return;
  }
  std::erase_if(shortcuts_, [&](const auto& entry) { return entry.second == button; });
  shortcuts_[static_cast<UINT>(VK_F1 + number - 1)] = button;
}

bool MainWindow::PressShortcut(const MSG& message) {
  // F10 comes as a system key.
  if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return false;
  const auto found = shortcuts_.find(static_cast<UINT>(message.wParam));
  const HWND window = window_.load();
  if (found == shortcuts_.end() || window == nullptr || !logic_) return false;
  if (message.hwnd != window && !IsChild(window, message.hwnd)) return false;  // a modal box's
  // A key held down, or a footswitch kept pressed, repeats: one press is one part.
  constexpr LPARAM kWasDown = LPARAM{1} << 30;
  if ((message.lParam & kWasDown) == 0) {
    const HWND button = Control(found->second);
    if (button != nullptr && IsWindowEnabled(button)) {
      logic_->OnControlEvent(found->second, dialog::EventKind::kAction);
    }
  }
  return true;
}

bool MainWindow::TurnPage(const MSG& message) {
  // Tab passes through the tab control to the pages' controls and never stops on it, so the
  // keys of a property sheet are the keyboard's only way to another page.
  if (message.message != WM_KEYDOWN || GetKeyState(VK_CONTROL) >= 0) return false;
  int step = 0;
  if (message.wParam == VK_TAB) step = GetKeyState(VK_SHIFT) < 0 ? -1 : 1;
  if (message.wParam == VK_NEXT) step = 1;
  if (message.wParam == VK_PRIOR) step = -1;
  const HWND window = window_.load();
  if (step == 0 || window == nullptr || tabs_ == nullptr) return false;
  if (message.hwnd != window && !IsChild(window, message.hwnd)) return false;  // a modal's
  const auto selected = static_cast<int>(SendMessageW(tabs_, TCM_GETCURSEL, 0, 0));
  // Outside button mode the tab control selects it and tells the window, as for a click.
  SendMessageW(tabs_, TCM_SETCURFOCUS,
               static_cast<WPARAM>((selected + step + kPageCount) % kPageCount), 0);
  return true;
}

void MainWindow::MarkTab(dialog::ControlId id, int index, bool marked) {
  const HWND control = Control(id);
  if (control == nullptr || control != tabs_ || index < 0 || index >= kPageCount) return;
  tabMarks_[static_cast<std::size_t>(index)] = marked;
  RECT rect;
  if (SendMessageW(control, TCM_GETITEMRECT, static_cast<WPARAM>(index),
                   reinterpret_cast<LPARAM>(&rect))) {
    InvalidateRect(control, &rect, TRUE);
  }
}

void MainWindow::DrawTab(const DRAWITEMSTRUCT& item) {
  wchar_t text[16] = {};
  TCITEMW tab{};
  tab.mask = TCIF_TEXT;
  tab.pszText = text;
  tab.cchTextMax = static_cast<int>(std::size(text));
  SendMessageW(tabs_, TCM_GETITEMW, item.itemID, reinterpret_cast<LPARAM>(&tab));
  const bool marked = item.itemID < tabMarks_.size() && tabMarks_[item.itemID];
  // The tab control has drawn the tab itself and selected its font; the number goes on top.
  const HDC dc = item.hDC;
  const int mode = SetBkMode(dc, TRANSPARENT);
  const COLORREF colour = SetTextColor(
      dc, marked ? LookColour(dialog::ValueLook::kOutOfLimits) : GetSysColor(COLOR_BTNTEXT));
  RECT rect = item.rcItem;
  DrawTextW(dc, text, -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SetTextColor(dc, colour);
  SetBkMode(dc, mode);
}

void MainWindow::SetupChart(dialog::ControlId id, const dialog::ChartStyle& style) {
  if (const HWND control = Control(id)) SetupTrendChart(control, style);
}

void MainWindow::ShowPoints(dialog::ControlId id, const dialog::TrendPoints& points) {
  if (const HWND control = Control(id)) ShowTrendPoints(control, points);
}

void MainWindow::ShowControlChart(dialog::ControlId id, const dialog::ControlChart& chart) {
  if (const HWND control = Control(id)) ShowSpcChart(control, chart);
}

void MainWindow::SetIcon(int icon) {
  const HWND window = window_.load();
  const auto load = [this, icon](int size) {
    return static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(icon), IMAGE_ICON,
                                         GetSystemMetrics(size), GetSystemMetrics(size), 0));
  };
  HICON big = load(SM_CXICON);
  HICON small = load(SM_CXSMICON);
  SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  if (bigIcon_) DestroyIcon(bigIcon_);
  if (smallIcon_) DestroyIcon(smallIcon_);
  bigIcon_ = big;
  smallIcon_ = small;
}

void MainWindow::AppendSystemMenuItem(int command, std::string_view text) {
  HMENU menu = GetSystemMenu(window_.load(), FALSE);
  if (menu == nullptr) return;
  const std::wstring wide = Widen(text);
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(command), wide.c_str());
}

HWND MainWindow::Front() const {
  return modals_.empty() ? window_.load() : modals_.rbegin()->second;
}

void MainWindow::MessageBox(std::string_view text, std::string_view caption) {
  ShowMessageBox(Front(), {std::string(text), std::string(caption), MB_OK});
}

bool MainWindow::AskYesNo(std::string_view text, std::string_view caption) {
  return ShowMessageBox(Front(), {std::string(text), std::string(caption), MB_YESNO}) == IDYES;
}

namespace {

// What a modal dialog's procedure needs before its window carries it.
struct ModalStart {
  MainWindow* window;
  int dialog;
  const std::function<void()>* opened;
};

}  // namespace

int MainWindow::RunModal(int dialog, const std::function<void()>& opened) {
  const res::DialogTemplate* found = res::FindDialogTemplate(dialog);
  if (found == nullptr || modals_.contains(dialog)) return dialog::kCancelResult;
  const DialogTemplateBuffer buffer(*found);
  ModalStart start{this, dialog, &opened};
  const INT_PTR result = DialogBoxIndirectParamW(instance_, buffer.Get(), window_.load(), ModalProc,
                                                 reinterpret_cast<LPARAM>(&start));
  return result > 0 ? static_cast<int>(result) : dialog::kCancelResult;
}

INT_PTR CALLBACK MainWindow::ModalProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const auto& start = *reinterpret_cast<const ModalStart*>(lParam);
    SetWindowLongPtrW(window, DWLP_USER, start.dialog);
    MainWindow& self = *start.window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&self));
    self.modals_[start.dialog] = window;
    self.AddControls(start.dialog, window);
    if (*start.opened) (*start.opened)();
    return TRUE;
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return FALSE;
  const int dialog = static_cast<int>(GetWindowLongPtrW(window, DWLP_USER));
  if (INT_PTR result = 0; self->OnBoxMessage(window, message, wParam, lParam, &result)) {
    return result;
  }
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      // A command that no row takes: OK and Cancel end the dialog, as the dialog manager's.
      if (!self->OnCommand(dialog, id, HIWORD(wParam)) && (id == IDOK || id == IDCANCEL)) {
        ::EndDialog(window, id);
      }
      return TRUE;
    }
    case WM_DESTROY:
      self->modals_.erase(dialog);
      std::erase_if(self->controls_,
                    [dialog](const auto& entry) { return entry.first.first == dialog; });
      return FALSE;
    default:
      return FALSE;
  }
}

void MainWindow::EndModal(int dialog, int result) {
  if (const auto modal = modals_.find(dialog); modal != modals_.end()) {
    ::EndDialog(modal->second, result);
  }
}

std::optional<std::string> MainWindow::ChooseFile(FileChoice choice, std::string_view caption,
                                                  std::string_view extension,
                                                  std::string_view suggested) {
  const std::wstring title = Widen(caption);
  // The filter is pairs of texts, each ended by a zero, and a zero after the last pair.
  const std::wstring pattern = L"*." + Widen(extension);
  std::wstring filter = pattern + L'\0' + pattern + L'\0';
  const std::wstring start = Widen(suggested);
  // A suggested folder is where the dialog opens; anything else is the file's name.
  const DWORD folderAttributes = GetFileAttributesW(start.c_str());
  const bool isFolder = folderAttributes != INVALID_FILE_ATTRIBUTES &&
                        (folderAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  std::wstring path(32768, L'\0');
  if (!isFolder) start.copy(path.data(), std::min(start.size(), path.size() - 1));
  const std::wstring extensionWide = Widen(extension);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = Front();
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = static_cast<DWORD>(path.size());
  dialog.lpstrInitialDir = isFolder ? start.c_str() : nullptr;
  dialog.lpstrTitle = title.c_str();
  dialog.lpstrDefExt = extensionWide.c_str();
  dialog.Flags = OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST |
                 (choice == FileChoice::kOpen ? OFN_FILEMUSTEXIST : OFN_OVERWRITEPROMPT);
  const BOOL chosen =
      choice == FileChoice::kOpen ? GetOpenFileNameW(&dialog) : GetSaveFileNameW(&dialog);
  if (!chosen) return std::nullopt;
  path.resize(wcslen(path.c_str()));
  return Narrow(path);
}

namespace {

// Opens the folder dialog at the start folder, once it is up.
int CALLBACK StartFolder(HWND dialog, UINT message, LPARAM, LPARAM start) {
  if (message == BFFM_INITIALIZED && start != 0) {
    SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, start);
  }
  return 0;
}

}  // namespace

std::optional<std::string> MainWindow::ChooseFolder(std::string_view caption,
                                                    std::string_view start) {
  const std::wstring title = Widen(caption);
  std::wstring from = Widen(start);
  // No start is the working folder, where the records go until one is chosen: the browser
  // would open at the desktop instead, and its OK would choose that.
  std::error_code error;
  if (from.empty()) from = std::filesystem::current_path(error).wstring();
  BROWSEINFOW browse{};
  browse.hwndOwner = Front();
  browse.lpszTitle = title.c_str();
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  browse.lpfn = StartFolder;
  browse.lParam = from.empty() ? 0 : reinterpret_cast<LPARAM>(from.c_str());
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
  if (chosen == nullptr) return std::nullopt;
  std::wstring path(MAX_PATH, L'\0');
  const BOOL named = SHGetPathFromIDListW(chosen, path.data());
  CoTaskMemFree(chosen);
  if (!named) return std::nullopt;
  path.resize(wcslen(path.c_str()));
  return Narrow(path);
}

void MainWindow::EndDialog(int result) {
  result_ = result;
  ended_ = true;
  if (HWND window = window_.load()) DestroyWindow(window);
}

void MainWindow::SetWaitCursor(bool wait) {
  waiting_ = wait;
  SetCursor(LoadCursorW(nullptr, wait ? IDC_WAIT : IDC_ARROW));
}

std::vector<std::string> MainWindow::SerialPortNames() {
  return ListSerialPorts();
}

void MainWindow::PostponeStatusTimer() {
  SetStatusTimer(Window());
}

void MainWindow::Post(std::function<void()> task) {
  std::lock_guard lock(postedMutex_);
  posted_.push_back(std::move(task));
  if (postPending_) return;  // one message carries whatever piles up until it is handled
  const HWND window = window_.load();
  postPending_ = window != nullptr && PostMessageW(window, kPostedMessage, 0, 0);
  if (!postPending_) posted_.clear();  // the window has gone: nobody will run them
}

}  // namespace tarvix::win32
