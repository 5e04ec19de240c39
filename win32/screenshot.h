// A picture of a window as it is on the screen, saved as PNG (with the Windows Imaging
// Component).
#pragma once

#include <string>

#include "hub/windows_api.h"

namespace tarvix::win32 {

// False, with the reason in *error, when the picture could not be taken or written.
bool SaveWindowPicture(HWND window, const std::wstring& file, std::string* error);

}  // namespace tarvix::win32
