/*
 * Reads windows back for tests, as pixels and as text, and answers a modal box while it is still
 * opening. Both picture calls share one capture routine and differ only in where the pixels come
 * from. For a box, the watcher hooks its own thread, runs the action and lets the hook fill its
 * result through file-level pointers that are set only during that call, so watches cannot nest.
 */
#include "win32_test_support.h"

#include "win32/gdi_handles.h"

namespace tarvix::win32 {
namespace {

Picture Capture(HWND window, bool fromScreen) {
  RECT client;
  GetClientRect(window, &client);
  Picture picture;
  picture.width = client.right;
  picture.height = client.bottom;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = picture.width;
  info.bmiHeader.biHeight = -picture.height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // At 32 bits a pixel the rows carry no padding, so `bits` can be read below as one run of width
  // * height values.
  GdiObject<HBITMAP> section(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  MemoryDc dc(CreateCompatibleDC(nullptr));
  {
    Selected selected(dc.get(), section.get());
    if (fromScreen) {
      HDC screen = GetDC(window);
      BitBlt(dc.get(), 0, 0, picture.width, picture.height, screen, 0, 0, SRCCOPY);
      ReleaseDC(window, screen);
    } else {
      SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.get()), PRF_CLIENT);
    }
    // GDI may batch drawing calls; they must be finished before the bitmap's memory is read
    // directly.
    GdiFlush();
  }
  const auto* pixels = static_cast<const uint32_t*>(bits);
  picture.pixels.reserve(static_cast<std::size_t>(picture.width) * picture.height);
  for (int i = 0; i < picture.width * picture.height; ++i) {
    const uint32_t bgra = pixels[i];
    // The DIB holds 0x00RRGGBB, a COLORREF 0x00BBGGRR: 0x00B00000 becomes 0x000000B0, which is
    // RGB(0xB0, 0, 0).
    picture.pixels.push_back(RGB((bgra >> 16) & 0xFF, (bgra >> 8) & 0xFF, bgra & 0xFF));
  }
  return picture;
}

DialogSeen* watched = nullptr;
HHOOK hook = nullptr;

BOOL CALLBACK ReadChild(HWND child, LPARAM) {
  // The box itself is not shown yet: its children's own style says what will show.
  const LONG style = GetWindowLongW(child, GWL_STYLE);
  if (!(style & WS_VISIBLE)) return TRUE;
  wchar_t name[32] = {};
  GetClassNameW(child, name, 32);
  const std::wstring kind = name;
  if (kind == L"Button") {
    watched->buttons.push_back(WindowText(child));
  } else if (kind == L"Static" && (style & SS_TYPEMASK) == SS_ICON) {
    watched->icon = watched->icon || SendMessageW(child, STM_GETICON, 0, 0) != 0;
  } else if (kind == L"Static" && !WindowText(child).empty()) {
    // With several non-empty labels, the last one enumerated wins.
    watched->text = WindowText(child);
  }
  return TRUE;
}

LRESULT CALLBACK OnActivate(int code, WPARAM wParam, LPARAM lParam) {
  // `found` latches on the first dialog, so a later activation neither overwrites what was read
  // nor clicks again.
  if (code == HCBT_ACTIVATE && watched != nullptr && !watched->found) {
    const HWND box = reinterpret_cast<HWND>(wParam);
    wchar_t name[32] = {};
    GetClassNameW(box, name, 32);
    if (std::wstring_view(name) == L"#32770") {
      watched->found = true;
      watched->caption = WindowText(box);
      watched->owner = GetWindow(box, GW_OWNER);
      EnumChildWindows(box, ReadChild, 0);
      const HWND first = FindWindowExW(box, nullptr, L"Button", nullptr);
      // Posted, not sent: the box is still being activated, and the click waits until its message
      // loop runs.
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(first), BN_CLICKED),
                   reinterpret_cast<LPARAM>(first));
    }
  }
  return CallNextHookEx(hook, code, wParam, lParam);
}

}  // namespace

std::wstring WindowText(HWND window) {
  // One extra character for the terminator; the resize then cuts to the count actually copied, 0
  // for an empty text.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

Picture Picture::OfClient(HWND window) {
  return Capture(window, false);
}

Picture Picture::OfScreen(HWND window) {
  return Capture(window, true);
}

// `action` must return only once the box has closed, since the hook goes right after it. If no
// dialog is activated, `found` stays false.
DialogSeen WatchNextDialog(const std::function<void()>& action) {
  DialogSeen seen;
  watched = &seen;
  hook = SetWindowsHookExW(WH_CBT, OnActivate, nullptr, GetCurrentThreadId());
  action();
  UnhookWindowsHookEx(hook);
  hook = nullptr;
  watched = nullptr;
  return seen;
}

std::wstring ExpectedOkText() {
  // A run that knows its language says what the button must read.
  wchar_t expected[16] = {};
  if (GetEnvironmentVariableW(L"TARVIX_EXPECT_OK", expected, 16) > 0) return expected;
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE ? L"确定" : L"OK";
}

}  // namespace tarvix::win32
