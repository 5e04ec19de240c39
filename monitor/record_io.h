// The record file's few platform operations, behind RecordFile (monitor/record_file.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvix::record_io {

struct Created {
  int fd = -1;         // the new file, or -1
  bool taken = false;  // the name exists already
  std::string reason;  // why not, when fd is -1
};

// Creates a new file; never opens or empties an existing one.
Created CreateNew(const std::string& path);

struct Appending {
  int fd = -1;           // the file, positioned at its end, or -1
  long long size = 0;    // its length when opened
  bool created = false;  // it did not exist before
  std::string reason;    // why not, when fd is -1
};

// Opens `path` to add to its end, creating it when it is missing; never empties it.
Appending OpenForAppend(const std::string& path);
// Writes every byte; the reason on failure.
std::optional<std::string> WriteAll(int fd, std::string_view bytes);
// Cuts the file back to `size` bytes.
void CutBack(int fd, long long size);
// The reason on failure: rows may not have reached the disk.
std::optional<std::string> Sync(int fd);
std::optional<std::string> CloseFile(int fd);
// Whether `path` still names the open file `fd`: not removed, moved away or replaced since.
bool StillNamed(int fd, const std::string& path);
// Whether the open file `fd` has no name left anywhere: what is written to it reaches nobody.
bool Deleted(int fd);
// Closes the open file `fd` and removes it, if `path` still names that very file; the reason
// on failure.
std::optional<std::string> CloseAndRemove(int fd, const std::string& path);

}  // namespace tarvix::record_io
