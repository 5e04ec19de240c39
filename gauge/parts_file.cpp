/*
 * Writes parts as rows of a CSV file and reads them back. Append works out the path from the
 * part's time, Open keeps or changes the open file, TakeStock vets one that already has content,
 * and a single write then carries the row. completeBytes_ is what these steps share: it decides
 * whether a header is due, how far a failed write is cut back, and whether Close removes a file
 * made here. Reading goes from ReadPartsFile through ParseParts to ParseRow, which also judges the
 * last row in TakeStock, so the row's format has one reader.
 */
#include "gauge/parts_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "monitor/record_io.h"
#include "monitor/text_format.h"

namespace tarvix::gauge {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kFieldsPerRow = 3 + 2 * kChannelCount;

std::string_view VerdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOk:
      return "ok";
    case Verdict::kNg:
      return "ng";
    case Verdict::kNone:
      break;
  }
  return "";
}

// The views point into `line`, so its text must outlive them. An empty line gives one empty field,
// and "7,,ok" gives three.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma - start));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

// from_chars takes no leading space or plus sign, and the check of `end` refuses leftovers such as
// the x in "12x". `out` may have changed even on false.
template <typename T>
bool ParseWhole(std::string_view text, T& out) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc{} && end == text.data() + text.size();
}

// The row's fields as a part; the reason when they are not one.
std::string ParseRow(const std::vector<std::string_view>& fields, Part& part) {
  // Checked first, as the loop below indexes without asking: channel 1 sits at fields 3 and 4,
  // channel 60 at 121 and 122.
  if (fields.size() != kFieldsPerRow) {
    return std::to_string(fields.size()) + " fields, not " + std::to_string(kFieldsPerRow);
  }
  if (!ParseWhole(fields[0], part.number)) return "the part number is not a whole number";
  if (fields[1].empty()) return "the time is empty";
  part.time = fields[1];
  if (fields[2] != "ok" && fields[2] != "ng") return "the result is neither ok nor ng";
  part.ok = fields[2] == "ok";
  for (std::size_t i = 0; i < kChannelCount; ++i) {
    const std::string_view value = fields[3 + 2 * i];
    const std::string_view verdict = fields[4 + 2 * i];
    const std::string channel = "channel " + std::to_string(i + 1);
    PartChannel& out = part.channels[i];
    if (value.empty()) {
      if (!verdict.empty()) return channel + " has a verdict and no value";
      continue;
    }
    // No reading is beyond a float's range, and the figures' sums of squares of such numbers
    // stay finite.
    double number = 0;
    // from_chars reads "nan" and "inf" as numbers. A <= with NaN is false, so the test is a
    // negated <= and refuses it too.
    if (!ParseWhole(value, number) || !(std::abs(number) <= std::numeric_limits<float>::max())) {
      return channel + ": '" + std::string(value) + "' is no value";
    }
    out.value = number;
    if (verdict == "ok") {
      out.verdict = Verdict::kOk;
    } else if (verdict == "ng") {
      out.verdict = Verdict::kNg;
    } else if (!verdict.empty()) {
      return channel + ": the verdict is neither ok, ng nor empty";
    }
  }
  return {};
}

struct FileText {
  std::string text;
  std::string error;  // names the file
};

// A day of a part every second is about 90 MB.
constexpr std::size_t kPartsFileCap = std::size_t{256} << 20;
// More than a row's length (about 1.3 KB) at either end of a file.
constexpr std::streamoff kEdgeBytes = 8192;

FileText ReadWholeFile(const std::string& path) {
  const auto refuse = [&](const std::string& why) {
    return FileText{{}, "cannot read " + path + ": " + why};
  };
  // A device or a pipe could be read without end, or block for ever: only a plain file will do.
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error) return refuse(error.message());
  if (!std::filesystem::is_regular_file(status)) return refuse("not a regular file");
  // file_size returns the largest possible number when it fails, which would pass for a huge file;
  // hence the look at `error`, which leaves the reason to the open below.
  if (const std::string big = PartsFileSizeProblem(std::filesystem::file_size(path, error));
      !big.empty() && !error) {
    return refuse(big);
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) return refuse(std::strerror(errno));
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return refuse("read error");
  return {std::move(text).str(), {}};
}

}  // namespace

std::string PartsFileSizeProblem(std::uintmax_t bytes) {
  if (bytes <= kPartsFileCap) return {};
  return "larger than " + std::to_string(kPartsFileCap >> 20) + " MiB";
}

std::string PartsHeader() {
  std::string header = "part,time,result";
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    const std::string n = std::to_string(channel);
    header += ",ch" + n + ",ok" + n;
  }
  return header;
}

// An absent value keeps its commas, so the field count is fixed: a missing channel gives ",,".
// Such a channel must have the verdict kNone, or ParseRow refuses the row later.
std::string FormatPartRow(const Part& part) {
  std::string row = std::to_string(part.number);
  row.reserve(64 + kChannelCount * 16);
  row += ',';
  row += part.time;
  row += part.ok ? ",ok" : ",ng";
  for (const PartChannel& channel : part.channels) {
    row += ',';
    if (channel.value) AppendFixed6(row, *channel.value);
    row += ',';
    row += VerdictText(channel.verdict);
  }
  row += "\r\n";
  return row;
}

std::string PartsFileNameFor(std::string_view partTime) {
  return "parts-" + std::string(partTime.substr(0, 10)) + ".csv";
}

PartsFile::PartsFile(std::string folder, std::string path)
    : folder_(std::move(folder)), path_(std::move(path)) {}

PartsFile PartsFile::InFolder(std::string folder) {
  return PartsFile(std::move(folder), {});
}

PartsFile PartsFile::AtPath(std::string path) {
  return PartsFile({}, std::move(path));
}

// The result is dropped here; a caller that must know whether the last parts were synced calls
// Close itself first.
PartsFile::~PartsFile() {
  Close();
}

// An empty path_ is what marks the day's files, so AtPath("") behaves as InFolder("").
std::string PartsFile::PathFor(std::string_view partTime) const {
  if (!path_.empty()) return path_;
  const std::string name = PartsFileNameFor(partTime);
  return folder_.empty() ? name : folder_ + "/" + name;
}

// Besides judging the file, sets lineOpen_ for Append and lastNumber_ for LastPartNumber. Rows
// between the two ends are left for ParseParts to judge.
std::string PartsFile::TakeStock(const std::string& path) {
  // Adding to a file depends on its first line and its last, read without the rest: the file
  // may hold a day of parts, and the window opens it on its UI thread.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return "cannot read " + path + ": " + std::strerror(errno);
  const std::streamoff size = file.tellg();
  const auto readAt = [&file](std::streamoff from, std::streamoff count) {
    std::string bytes(static_cast<std::size_t>(count), '\0');
    file.seekg(from);
    file.read(bytes.data(), count);
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
  };
  const std::string head = readAt(0, std::min(size, kEdgeBytes));
  const std::string tail = size > kEdgeBytes ? readAt(size - kEdgeBytes, kEdgeBytes) : head;
  if (file.bad()) return "cannot read " + path + ": read error";

  std::string_view first = head;
  if (first.starts_with(kByteOrderMark)) first.remove_prefix(kByteOrderMark.size());
  first = first.substr(0, first.find('\n'));
  if (first.ends_with('\r')) first.remove_suffix(1);
  if (first != PartsHeader()) return path + ": line 1: not the header of a parts file";

  lineOpen_ = !tail.ends_with('\n');
  std::string_view last = tail;
  // One line end comes off first, so that rfind finds the break before the last row and not the
  // one after it. A blank last line thus counts as one empty field and is refused.
  if (last.ends_with('\n')) last.remove_suffix(1);
  if (last.ends_with('\r')) last.remove_suffix(1);
  last = last.substr(last.rfind('\n') + 1);  // the whole of it when it holds no line end
  if (last.ends_with('\r')) last.remove_suffix(1);
  // A header alone is the first line too, after the byte-order mark a spreadsheet may put.
  if (last.starts_with(kByteOrderMark)) last.remove_prefix(kByteOrderMark.size());
  lastNumber_ = 0;
  if (last == PartsHeader()) return {};  // a header alone
  Part part;
  if (const std::string why = ParseRow(SplitFields(last), part); !why.empty()) {
    return path + ": the last row: " + why;
  }
  lastNumber_ = part.number;
  return {};
}

PartsFile::Result PartsFile::Open(const std::string& path) {
  std::string earlierError;
  // A new day; or the file was removed, moved away or saved over while it was open, and its
  // parts would go where nobody finds them.
  if (fd_ >= 0 && (openName_ != path || !record_io::StillNamed(fd_, path))) {
    // Close leaves fd_ at -1 even when it fails, so the new file is opened below; once that
    // succeeds, the failure travels on in `error`, beside ok = true.
    earlierError = Close().error;
  }
  if (fd_ < 0) {
    const record_io::Appending opened = record_io::OpenForAppend(path);
    if (opened.fd < 0) return {false, path, "cannot create or open " + path + ": " + opened.reason};
    // TakeStock runs only for a file with content, so a new or empty one must not inherit the
    // number and open line of the file before.
    lastNumber_ = 0;
    lineOpen_ = false;
    if (const std::string refused = opened.size > 0 ? TakeStock(path) : std::string();
        !refused.empty()) {
      (void)record_io::CloseFile(opened.fd);  // only read: nothing of it to lose
      std::string error = refused + "; parts are only added to a parts file";
      if (!earlierError.empty()) error += "; " + earlierError;
      return {false, path, error};
    }
    fd_ = opened.fd;
    openName_ = path;
    completeBytes_ = opened.size;
    made_ = opened.created;
  }
  return {true, path, earlierError};
}

PartsFile::Result PartsFile::OpenFor(std::string_view partTime) {
  return Open(PathFor(partTime));
}

PartsFile::Result PartsFile::Append(const Part& part) {
  const Result opened = Open(PathFor(part.time));
  if (!opened.ok) return opened;
  const std::string& path = opened.name;
  // The header waits for the first part, in the same write, so that OpenFor alone leaves a new
  // file empty and Close can remove it.
  std::string bytes = completeBytes_ == 0 ? PartsHeader() + "\r\n" : std::string();
  // Without this the part would run on from the unfinished line, a last verdict "ok" and a part
  // number "8" becoming one field "ok8".
  if (lineOpen_) bytes += "\r\n";
  bytes += FormatPartRow(part);
  if (const auto failure = record_io::WriteAll(fd_, bytes)) {
    // completeBytes_ has not moved yet, so it still marks the length before this write.
    record_io::CutBack(fd_, completeBytes_);
    std::string error =
        "cannot write part " + std::to_string(part.number) + " to " + path + ": " + *failure;
    const bool remove = made_ && completeBytes_ == 0;
    const auto closed = remove ? record_io::CloseAndRemove(fd_, path) : record_io::CloseFile(fd_);
    // The next Append then opens the file anew and takes stock of it again.
    fd_ = -1;
    if (closed) {
      error += "; " + *closed;
    } else if (remove) {
      error += "; the new file is removed";
    }
    return {false, path, error};
  }
  completeBytes_ += static_cast<long long>(bytes.size());
  lastNumber_ = part.number;
  lineOpen_ = false;
  return opened;
}

PartsFile::Result PartsFile::Close() {
  if (fd_ < 0) return {true, openName_, {}};
  if (made_ && completeBytes_ == 0) {
    const auto removed = record_io::CloseAndRemove(fd_, openName_);
    fd_ = -1;
    if (removed)
      return {false, openName_, "cannot remove the empty " + openName_ + ": " + *removed};
    return {true, openName_, {}};
  }
  // The close runs whatever Sync says, so that the descriptor is released; of two failures the
  // first is reported.
  const auto synced = record_io::Sync(fd_);
  const auto closed = record_io::CloseFile(fd_);
  fd_ = -1;
  if (const auto& failure = synced ? synced : closed) {
    return {false, openName_, "closing " + openName_ + ": " + *failure};
  }
  return {true, openName_, {}};
}

PartsRead ParseParts(std::string_view text) {
  PartsRead result;
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  int number = 0;
  for (std::size_t start = 0; start < text.size();) {
    // Without a final line end the last line runs to the end of the text; with one, `start`
    // reaches the size and no empty line follows.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    // One bad line voids the file: the parts read so far are dropped, so a caller never gets a
    // partial list that looks whole.
    const auto fail = [&](const std::string& why) {
      result.parts.clear();
      result.error = "line " + std::to_string(number) + ": " + why;
      return result;
    };
    if (number == 1) {
      if (line != PartsHeader()) return fail("not the header of a parts file");
      continue;
    }
    Part part;
    if (const std::string why = ParseRow(SplitFields(line), part); !why.empty()) return fail(why);
    result.parts.push_back(std::move(part));
  }
  if (number == 0) result.error = "empty: not even a header";
  return result;
}

PartsRead ReadPartsFile(const std::string& path) {
  const FileText read = ReadWholeFile(path);
  if (!read.error.empty()) return {{}, read.error};
  PartsRead parsed = ParseParts(read.text);
  if (!parsed.error.empty()) parsed.error = path + ": " + parsed.error;
  return parsed;
}

}  // namespace tarvix::gauge
