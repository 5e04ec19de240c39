// The record folder's words and paths: what the status line and the message of a record that
// could not start say of it, in the window's language. Pure functions; UI thread, or any.
#pragma once

#include <string>
#include <string_view>

namespace tarvix::dialog {

// The status line after a folder was chosen.
std::string RecordFolderText(std::string_view folder);

// The message when no record file could be made in `folder` (UTF-8; empty: the working
// directory, with the words the window has always had).
std::string RecordNotStartedText(std::string_view folder);

// `file` (UTF-8) as a whole path: a name in the working directory gets that directory.
std::string WholePath(std::string_view file);

}  // namespace tarvix::dialog
