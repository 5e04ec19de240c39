// Helpers for driving real Win32 windows in tests: texts, pictures of windows, and the message
// boxes a command opens, seen as they appear and answered at once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "hub/windows_api.h"

namespace tarvix::win32 {

std::wstring WindowText(HWND window);

// A window's pixels, as COLORREF.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<COLORREF> pixels;
  COLORREF At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
  // What the window draws into a device context it is handed (WM_PRINTCLIENT).
  static Picture OfClient(HWND window);
  // What the screen shows of its client area.
  static Picture OfScreen(HWND window);
};

// What a message box or another modal dialog showed.
struct DialogSeen {
  bool found = false;
  std::wstring caption;
  std::wstring text;
  std::vector<std::wstring> buttons;  // the visible buttons' texts
  bool icon = false;                  // a visible icon
  HWND owner = nullptr;               // the window it disables while it is up
};
// Runs `action`, which is to open one message box or dialog on this thread; the box is read as
// it appears and closed with its first button.
DialogSeen WatchNextDialog(const std::function<void()>& action);

// The OK button's text in the user's language: "确定" on a Chinese system, else "OK"; or, when
// set, what TARVIX_EXPECT_OK says.
std::wstring ExpectedOkText();

}  // namespace tarvix::win32
