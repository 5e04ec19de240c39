// The window class of a control that draws itself whole (the trend and SPC charts): its state,
// made with the window and deleted with it, in the window's user data; the dialog's font kept
// for its drawing; no background erased, since its picture covers the client area.
//
// Threads: the UI thread.
#pragma once

#include <windows.h>

namespace tarvix::win32 {

template <typename State>
State* StateOf(HWND window) {
  return reinterpret_cast<State*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// `State` has `HFONT font`. `Paint(window, dc)` draws the client area whole; `Forget(window)`
// drops what the state keeps drawn for a font or size that has just changed.
template <typename State, void (*Paint)(HWND, HDC), void (*Forget)(HWND)>
LRESULT CALLBACK DrawnControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new State));
      break;
    case WM_NCDESTROY:
      delete StateOf<State>(window);
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    case WM_SETFONT:
      StateOf<State>(window)->font = reinterpret_cast<HFONT>(wParam);
      Forget(window);
      if (LOWORD(lParam)) InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(StateOf<State>(window)->font);
    case WM_SIZE:
      Forget(window);
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      Paint(window, dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_PRINTCLIENT:
      Paint(window, reinterpret_cast<HDC>(wParam));
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Registers the class `name` once per process; true when it is there.
bool RegisterDrawnControlClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure);

}  // namespace tarvix::win32
