/*
 * Finds the settings file under the user's application data folder and replaces files there whole.
 * A write goes to a new file in the same folder, is flushed and closed, and is then moved over the
 * target. A failure before the move deletes the new file and leaves the target as it was.
 */
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "settings/settings_file.h"

namespace tarvix::settings {
namespace {

std::string Why(std::string_view what) {
  return std::string(what) + ": Windows error " + std::to_string(GetLastError());
}

// Closes on every way out.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE Get() const { return handle_; }
  bool Close() {
    const HANDLE handle = handle_;
    // Cleared first, so that the destructor does not close the handle again.
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

}  // namespace

std::filesystem::path SettingsPath(std::string_view profile) {
  if (!profile.empty() && !ValidProfileName(profile)) return {};
  const wchar_t* appData = _wgetenv(L"APPDATA");
  if (appData == nullptr || appData[0] == L'\0') return {};
  const std::string name =
      profile.empty() ? "tarvix.ini" : "tarvix-" + std::string(profile) + ".ini";
  return std::filesystem::path(appData) / "Tarvix" / name;
}

std::string WriteWholeFile(const std::filesystem::path& path, std::string_view text) {
  std::error_code made;
  std::filesystem::create_directories(path.parent_path(), made);
  if (made) return "cannot make the folder " + PathText(path.parent_path()) + ": " + made.message();
  // The process id keeps two running instances from writing to the same new file.
  const std::filesystem::path fresh =
      path.wstring() + L".new-" + std::to_wstring(GetCurrentProcessId());
  Handle out(CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (out.Get() == INVALID_HANDLE_VALUE) return Why("cannot write " + PathText(path));
  bool written = true;
  while (written && !text.empty()) {
    DWORD n = 0;
    // WriteFile takes a 32-bit length, so a long text goes out in pieces of at most 1 MiB.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1 << 20));
    written = WriteFile(out.Get(), text.data(), chunk, &n, nullptr) != 0 && n > 0;
    text.remove_prefix(n);
  }
  written = written && FlushFileBuffers(out.Get()) != 0;
  // Close stands first so that it runs even after a failed write: the file is opened without
  // sharing, and could be neither deleted nor moved while the handle is open.
  if (!out.Close() || !written) {
    const std::string why = Why("cannot write " + PathText(path));
    DeleteFileW(fresh.c_str());
    return why;
  }
  if (!MoveFileExW(fresh.c_str(), path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // The message is built before DeleteFileW, which may change the error code that Why reads.
    const std::string why = Why("cannot replace " + PathText(path));
    DeleteFileW(fresh.c_str());
    return why;
  }
  return {};
}

}  // namespace tarvix::settings
