// A fresh folder for one test, named by the process and the running test, so that tests run
// side by side never share files.
#pragma once

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvix::testing {

inline std::filesystem::path MakeScratchDir(std::string_view prefix) {
  namespace fs = std::filesystem;
  // A parameterised test's name holds a slash ("Test/Case"): one folder, not a folder in a
  // folder that the test's removal of its own folder would leave behind.
  std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(test.begin(), test.end(), '/', '-');
  const fs::path dir = fs::temp_directory_path() /
                       (std::string(prefix) + "-" + std::to_string(getpid()) + "-" + test);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

}  // namespace tarvix::testing
