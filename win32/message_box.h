// The one way the window shows a message: a message box with OK only (or Yes and No) and no
// icon; Windows writes the buttons in the system's language for the Chinese window, in English
// for the English one. Tests replace the box with a hook.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "hub/windows_api.h"

namespace tarvix::win32 {

// The caption of a message that gives none of its own.
inline constexpr char kApplicationName[] = "Tarvix";

struct MessageRequest {
  std::string text;     // UTF-8
  std::string caption;  // UTF-8, as given: empty for the application's name
  UINT type;            // MB_OK or MB_YESNO
};
// Returns the button pressed (IDOK, IDYES, IDNO).
using MessageHook = std::function<int(const MessageRequest&)>;

int ShowMessageBox(HWND owner, const MessageRequest& request);

// Installs `hook` (an empty one brings the real box back); returns the one it replaces.
MessageHook SetMessageHook(MessageHook hook);

}  // namespace tarvix::win32
