// LC_NUMERIC with a comma for its decimal mark (de_DE), as a desktop may set it and the window's
// toolkit then takes it for the whole process, for the life of the object; "C" again after.
// A system without that locale gets it made once per process by localedef in a folder of its
// own; Active() is false when even that cannot be done. POSIX.
#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "scoped_env.h"

namespace tarvix::testing {

class CommaLocale {
 public:
  CommaLocale() {
    if (std::setlocale(LC_NUMERIC, kName) != nullptr) return;
    const std::string& folder = Made().path;
    if (folder.empty()) return;
    // Read by each setlocale call only: the loaded locale stays when it is put back.
    ScopedEnv path("LOCPATH", folder.c_str());
    std::setlocale(LC_NUMERIC, kName);
  }
  ~CommaLocale() { std::setlocale(LC_NUMERIC, "C"); }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  bool Active() const { return std::localeconv()->decimal_point[0] == ','; }

 private:
  static constexpr const char* kName = "de_DE.UTF-8";
  struct Folder {
    explicit Folder(std::string made) : path(std::move(made)) {}
    ~Folder() {
      if (!path.empty()) std::filesystem::remove_all(path);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string path;  // empty: none could be made
  };
  static std::string Make() {
    char pattern[] = "/tmp/tarvix-locale-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return {};
    const std::string folder = pattern;
    const std::string command =
        "localedef -i de_DE -f UTF-8 " + folder + "/" + kName + " >/dev/null 2>&1";
    // Its status says "warnings" for some sources that it compiled all the same.
    (void)std::system(command.c_str());
    if (std::filesystem::exists(folder + "/" + kName + "/LC_NUMERIC")) return folder;
    std::filesystem::remove_all(folder);
    return {};
  }
  static const Folder& Made() {
    static const Folder folder(Make());
    return folder;
  }
};

}  // namespace tarvix::testing
