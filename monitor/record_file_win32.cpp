// The record file on Win32: one WriteFile per row, so a row is in the file whole or not at all.
// The file is kept as a C runtime descriptor over its handle, the member the POSIX twin uses;
// every operation goes to the handle itself. Binary throughout: rows carry their own CR LF.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>

#include "monitor/record_file.h"

namespace tarvix {
namespace {

constexpr auto kSyncPeriod = std::chrono::seconds(1);
constexpr int kMaxNameTries = 1000;

// Names come from the command line and the window in the ANSI code page, as port names do.
std::wstring Widen(const std::string& text) {
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  if (length > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
  return wide;
}

// A descriptor over a new file, or -1 with GetLastError() telling why.
int CreateNew(const std::string& path) {
  const HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
  }
  return fd;
}

bool IsTaken(DWORD error) {
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

std::string Describe(const std::string& what, const std::string& path, DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  while (!reason.empty() &&
         (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
    reason.pop_back();
  return what + " " + path + ": " + reason;
}

}  // namespace

RecordFile::~RecordFile() {
  Close();
}

RecordFile::Result RecordFile::Adopt(int fd, std::string name) {
  std::lock_guard lock(mutex_);
  CloseLocked();
  fd_ = fd;
  name_ = std::move(name);
  completeBytes_ = 0;
  unsynced_ = false;
  lastSync_ = std::chrono::steady_clock::now();
  return {true, name_, {}};
}

RecordFile::Result RecordFile::CreateUnique(const std::string& directory, const std::string& stem) {
  const std::string prefix = directory.empty() ? stem : directory + "/" + stem;
  for (int attempt = 0; attempt < kMaxNameTries; ++attempt) {
    const std::string path =
        attempt == 0 ? prefix + ".csv" : prefix + "-" + std::to_string(attempt) + ".csv";
    const int fd = CreateNew(path);
    if (fd >= 0) return Adopt(fd, path);
    const DWORD error = GetLastError();
    if (!IsTaken(error)) return {false, {}, Describe("cannot create", path, error)};
  }
  return {false, {}, "cannot create " + prefix + ".csv: every free name is taken"};
}

RecordFile::Result RecordFile::CreateExact(const std::string& path) {
  const int fd = CreateNew(path);
  if (fd < 0) {
    const DWORD error = GetLastError();
    return {false,
            {},
            IsTaken(error) ? path + " already exists; it is not replaced"
                           : Describe("cannot create", path, error)};
  }
  return Adopt(fd, path);
}

bool RecordFile::IsOpen() const {
  std::lock_guard lock(mutex_);
  return fd_ >= 0;
}

std::string RecordFile::Name() const {
  std::lock_guard lock(mutex_);
  return name_;
}

RecordFile::Result RecordFile::WriteRow(std::string_view row) {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return {false, name_, "the record file is closed"};
  const HANDLE file = HandleOf(fd_);
  std::size_t written = 0;
  while (written < row.size()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(row.size() - written, MAXDWORD));
    const BOOL ok = WriteFile(file, row.data() + written, chunk, &n, nullptr);
    if (ok && n > 0) {
      written += n;
      continue;
    }
    const DWORD error = ok ? ERROR_DISK_FULL : GetLastError();
    // Leave the file ending in a complete row.
    LARGE_INTEGER end{};
    end.QuadPart = completeBytes_;
    if (written > 0 && SetFilePointerEx(file, end, nullptr, FILE_BEGIN)) SetEndOfFile(file);
    std::string name = name_;
    CloseLocked();
    return {false, name, Describe("recording stopped: cannot write", name, error)};
  }
  completeBytes_ += static_cast<long long>(row.size());
  unsynced_ = true;
  return {true, name_, {}};
}

void RecordFile::SyncIfDue() {
  std::lock_guard lock(mutex_);
  if (fd_ < 0 || !unsynced_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastSync_ < kSyncPeriod) return;
  FlushFileBuffers(HandleOf(fd_));
  unsynced_ = false;
  lastSync_ = now;
}

void RecordFile::Close() {
  std::lock_guard lock(mutex_);
  CloseLocked();
}

void RecordFile::CloseLocked() {
  if (fd_ < 0) return;
  FlushFileBuffers(HandleOf(fd_));
  _close(fd_);  // closes the handle with it
  fd_ = -1;
}

}  // namespace tarvix
