/*
 * Registers a window class unless the name is already known for the instance, so a repeated call
 * succeeds and the first call's procedure stays in force.
 */
#include "win32/drawn_control.h"

namespace tarvix::win32 {

bool RegisterDrawnControlClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure) {
  WNDCLASSEXW windowClass{};
  if (GetClassInfoExW(instance, name, &windowClass)) return true;
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = name;
  return RegisterClassExW(&windowClass) != 0;
}

}  // namespace tarvix::win32
