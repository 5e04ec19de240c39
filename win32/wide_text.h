// UTF-8, the texts of res/ and of the window's logic, to and from the wide texts of the
// Win32 API.
#pragma once

#include <string>
#include <string_view>

namespace tarvix::win32 {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

}  // namespace tarvix::win32
