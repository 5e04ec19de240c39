// A station's settings as text: a small INI dialect, UTF-8, read and written by us so that both
// views and every platform keep the same file.
//
//   ; a comment (also #), on a line of its own
//   [section]
//   key = value
//
// Blanks around keys and values are dropped; a UTF-8 byte-order mark is skipped; lines end in
// LF or CR LF. Entries before the first section belong to the section "". Comments and blank
// lines are not kept. Reading never fails as a whole: a line that cannot be read is skipped and
// reported by its number, and the rest is kept. A key given twice keeps the later value and is
// reported. Whatever Set accepts is written so that it reads back the same.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvix::settings {

struct IniProblem {
  int line = 0;  // 1 for the first line
  std::string what;
  bool operator==(const IniProblem&) const = default;
};

class IniDocument {
 public:
  static IniDocument Parse(std::string_view text, std::vector<IniProblem>* problems = nullptr);

  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  // The line Parse read the key's value from (the later one of a key given twice); 0 for a key
  // that Set gave or that is not there. Where a value stood is no part of the document: two
  // documents with the same entries are equal.
  int LineOf(std::string_view section, std::string_view key) const;
  // False, and nothing changed, for a name or value that would not read back the same: a
  // section name with ']' or a line break, a key that is empty, starts a comment or a section,
  // or holds '=' or starts with a byte-order mark, a value with a line break or NUL, and blanks at
  // either end of any of them.
  bool Set(std::string_view section, std::string_view key, std::string_view value);
  void Remove(std::string_view section, std::string_view key);

  // LF line ends; the section "" first, then the others in the order they were first given.
  std::string Format() const;

  bool operator==(const IniDocument&) const = default;

 private:
  struct Entry {
    std::string key;
    std::string value;
    int line = 0;
    bool operator==(const Entry& other) const { return key == other.key && value == other.value; }
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;  // in order, keys unique
    bool operator==(const Section&) const = default;
  };
  Section& SectionNamed(std::string_view name);
  const Entry* Find(std::string_view section, std::string_view key) const;
  bool SetAt(std::string_view section, std::string_view key, std::string_view value, int line);

  std::vector<Section> sections_;
};

}  // namespace tarvix::settings
