// The parts file: one row per part, UTF-8, CR LF, under the header
// part,time,result,ch1,ok1,...,ch60,ok60. A value is printed as the record file prints it (six
// decimals); its verdict is ok or ng, empty where the channel has no limits; both are empty for
// a channel the poll did not carry.
//
// PartsFile is for one thread at a time. A part is written whole in one write, and so reaches
// the system at once; a file that cannot be opened or made, or a write that fails (a full disk,
// the file-size limit), is a value with the reason. A failed write is cut back to the last
// complete row and the file closed, as the record file does; a file that this very append
// created is removed again, so a part that could not be written leaves no header behind.
// A file that is there already is added to only when it reads as a parts file: parts written
// after another file's lines, or after a torn row, would spoil both. One writer at a time: a
// file that another window or run holds open to add to is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gauge/part.h"

namespace tarvix::gauge {

// The header row, without its line end.
std::string PartsHeader();
// One row with its CR LF.
std::string FormatPartRow(const Part& part);
// "parts-YYYY-MM-DD.csv" for a part time (its date is its first ten characters).
std::string PartsFileNameFor(std::string_view partTime);

class PartsFile {
 public:
  // The day's files in `folder` ("" for the working directory): each part goes to the file
  // of its own date, which is begun with the header or added to.
  static PartsFile InFolder(std::string folder);
  // Exactly `path`, begun with the header when it is new or empty, added to otherwise.
  static PartsFile AtPath(std::string path);

  PartsFile(const PartsFile&) = delete;
  PartsFile& operator=(const PartsFile&) = delete;
  ~PartsFile();  // Close()

  struct Result {
    bool ok = false;    // the part is in the file
    std::string name;   // the file the part went to, or was meant for
    std::string error;  // why not, for the operator; with ok, how closing the last day's went
  };
  // Opens (or makes) the file that a part taken at `partTime` would go to, to learn before
  // any part is taken whether it can be written.
  Result OpenFor(std::string_view partTime);
  Result Append(const Part& part);
  // The number of the last part in the open file; 0 when it holds none.
  uint64_t LastPartNumber() const { return lastNumber_; }
  // Syncs and closes the open file; harmless when none is open. A file that this object made
  // and no part went into is removed: a run that took no part leaves nothing behind.
  Result Close();

 private:
  PartsFile(std::string folder, std::string path);
  std::string PathFor(std::string_view partTime) const;
  Result Open(const std::string& path);
  // Why the file at `path`, not empty, must not be added to; "" when it may.
  std::string TakeStock(const std::string& path);

  std::string folder_;
  std::string path_;  // fixed, or empty for the day's files
  int fd_ = -1;
  std::string openName_;
  long long completeBytes_ = 0;
  bool made_ = false;  // the open file did not exist before
  uint64_t lastNumber_ = 0;
  bool lineOpen_ = false;  // its last row has no line end (an editor left it so)
};

struct PartsRead {
  std::vector<Part> parts;
  std::string error;  // names the line; empty when the file is good
};

// Why a file of `bytes` is not read as a parts file, as a reason for the operator; "" when it
// may be. Larger than any day of parts: a record file chosen by mistake could be gigabytes.
std::string PartsFileSizeProblem(std::uintmax_t bytes);

// Reads a whole parts file; a UTF-8 byte-order mark before the header is skipped, and rows may
// end in LF alone (a file saved again by an editor).
PartsRead ReadPartsFile(const std::string& path);
PartsRead ParseParts(std::string_view text);

}  // namespace tarvix::gauge
