// Splits a record file into its rows, failing the test when it ends in a partial row.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarvix::testing {

inline std::vector<std::string> ReadRecordRows(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  std::vector<std::string> rows;
  std::size_t start = 0;
  for (std::size_t end; (end = all.find("\r\n", start)) != std::string::npos; start = end + 2) {
    rows.push_back(all.substr(start, end - start));
  }
  EXPECT_EQ(start, all.size()) << path << " ends in a partial row";
  return rows;
}

inline std::size_t FieldCount(const std::string& row) {
  return static_cast<std::size_t>(std::count(row.begin(), row.end(), ',')) + 1;
}

}  // namespace tarvix::testing
