#include "win32/message_box.h"

#include <utility>

#include "res/texts.h"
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
  // The buttons in the window's language: an English window on a Chinese system says "OK".
  // The system's language for the Chinese window, as it always had.
  const WORD language = res::CurrentLanguage() == settings::Language::kEnglish
                            ? MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)
                            : LANG_NEUTRAL;
  return MessageBoxExW(owner, text.c_str(), caption.c_str(), request.type, language);
}

MessageHook SetMessageHook(MessageHook hook) {
  return std::exchange(Hook(), std::move(hook));
}

}  // namespace tarvix::win32
