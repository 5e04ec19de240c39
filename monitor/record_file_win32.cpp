// The record file on Win32. The file is kept as a C runtime descriptor over its handle, as
// the POSIX descriptor is kept; every operation goes to the handle itself. Binary throughout:
// rows carry their own CR LF.
#include "hub/windows_api.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>

#include "monitor/record_file.h"
#include "monitor/record_io.h"

namespace tarvix {

void TakeWriteSignalsAsErrors() {}

}  // namespace tarvix

namespace tarvix::record_io {
namespace {

// The window's folders are UTF-8 (its settings and its folder dialog), the command line's
// names are in the ANSI code page. A name that is valid UTF-8 is taken as UTF-8: ASCII reads
// the same either way, and a Chinese folder in the code page is hardly ever valid UTF-8.
std::wstring Widen(const std::string& text) {
  const int size = static_cast<int>(text.size());
  UINT codePage = CP_UTF8;
  int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) {
    codePage = CP_ACP;
    length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  }
  std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  if (length > 0) MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
  return wide;
}

HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

std::string Reason(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  while (!reason.empty() &&
         (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) {
    reason.pop_back();
  }
  return reason;
}

}  // namespace

Created CreateNew(const std::string& path) {
  // No DELETE access: programs that read a record as it grows (a spreadsheet, a viewer) open
  // it without sharing deletion, and would be refused.
  const HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return {-1, error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS, Reason(error)};
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    return {-1, false, Reason(ERROR_TOO_MANY_OPEN_FILES)};
  }
  return {fd, false, {}};
}

Appending OpenForAppend(const std::string& path) {
  const HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {-1, 0, false, Reason(GetLastError())};
  const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || !SetFilePointerEx(file, size, nullptr, FILE_BEGIN)) {
    const DWORD error = GetLastError();
    CloseHandle(file);
    return {-1, 0, false, Reason(error)};
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    return {-1, 0, false, Reason(ERROR_TOO_MANY_OPEN_FILES)};
  }
  return {fd, size.QuadPart, created, {}};
}

std::optional<std::string> WriteAll(int fd, std::string_view bytes) {
  const HANDLE file = HandleOf(fd);
  std::size_t written = 0;
  while (written < bytes.size()) {
    DWORD n = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, MAXDWORD));
    const BOOL ok = WriteFile(file, bytes.data() + written, chunk, &n, nullptr);
    if (ok && n > 0) {
      written += n;
      continue;
    }
    return Reason(ok ? ERROR_DISK_FULL : GetLastError());
  }
  return std::nullopt;
}

void CutBack(int fd, long long size) {
  const HANDLE file = HandleOf(fd);
  LARGE_INTEGER end{};
  end.QuadPart = size;
  if (SetFilePointerEx(file, end, nullptr, FILE_BEGIN)) SetEndOfFile(file);
}

std::optional<std::string> Sync(int fd) {
  if (FlushFileBuffers(HandleOf(fd))) return std::nullopt;
  return Reason(GetLastError());
}

std::optional<std::string> CloseFile(int fd) {
  if (_close(fd) == 0) return std::nullopt;  // closes the handle with it
  return Reason(ERROR_INVALID_HANDLE);
}

bool StillNamed(int, const std::string&) {
  // Opened without FILE_SHARE_DELETE: nobody can remove, rename or replace it while it is open.
  return true;
}

bool Deleted(int) {
  return false;  // see StillNamed
}

std::optional<std::string> CloseAndRemove(int fd, const std::string& path) {
  if (auto closed = CloseFile(fd)) return closed;
  // Removed by name once closed, and only while that name still holds an empty file: a file
  // that took its place meanwhile is someone else's.
  const HANDLE file = CreateFileW(Widen(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return std::nullopt;  // gone already
    return Reason(error);
  }
  std::optional<std::string> failure;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) {
    failure = Reason(GetLastError());
  } else if (size.QuadPart == 0) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) {
      failure = Reason(GetLastError());
    }
  }
  CloseHandle(file);
  return failure;
}

}  // namespace tarvix::record_io
