#include "win32/message_box.h"

#include <utility>

#include "win32/wide_text.h"

namespace tarvix::win32 {
namespace {

MessageHook& Hook() {
  static MessageHook hook;
  return hook;
}

}  // namespace

int ShowMessageBox(HWND owner, const MessageRequest& request) {
  if (Hook()) return Hook()(request);
  const std::wstring text = Widen(request.text);
  const std::wstring caption = Widen(request.caption.empty() ? kApplicationName : request.caption);
  // A command's wait cursor would otherwise cover the box too.
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  return MessageBoxW(owner, text.c_str(), caption.c_str(), request.type);
}

MessageHook SetMessageHook(MessageHook hook) {
  return std::exchange(Hook(), std::move(hook));
}

}  // namespace tarvix::win32
