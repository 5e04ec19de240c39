#include "dialog/record_folder.h"

#include <filesystem>
#include <system_error>

#include "res/texts.h"

namespace tarvix::dialog {

std::string RecordFolderText(std::string_view folder) {
  return res::Format(res::TextId::kRecordFolderChosen, {folder});
}

std::string RecordNotStartedText(std::string_view folder) {
  if (folder.empty()) return std::string(res::Text(res::TextId::kCannotCreateRecord));
  return res::Format(res::TextId::kRecordFolderNotWritable, {folder});
}

std::string WholePath(std::string_view file) {
  const std::filesystem::path path(std::u8string(file.begin(), file.end()));
  std::error_code error;
  const std::filesystem::path whole = std::filesystem::absolute(path, error);
  // Without a working directory to put before it the name is all there is to show.
  if (error) return std::string(file);
  const std::u8string text = whole.lexically_normal().u8string();
  return {text.begin(), text.end()};
}

}  // namespace tarvix::dialog
