/*
 * Reads INI text into sections of entries and writes it back. Parse walks the text line by line,
 * remembers the current section's name and hands each pair to SetAt, the same gate Set uses.
 * Whatever the document holds has therefore passed the name, key and value checks, and Format can
 * write it without escaping. A section comes into being with its first entry and goes when Remove
 * takes its last, so a bare header leaves no trace.
 */
#include "settings/ini_document.h"

#include <algorithm>

namespace tarvix::settings {
namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view text) {
  // Once a non-blank is found here, the search from the end must find one too. " a b " has first 1
  // and last 3, so 3 characters remain: "a b".
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool Trimmed(std::string_view text) {
  return Trim(text).size() == text.size();
}

bool HasLineBreakOrNul(std::string_view text) {
  // The length 3 is needed: without it the set would end at its own NUL and NULs would go
  // unnoticed.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool StartsAComment(char c) {
  return c == ';' || c == '#';
}

bool ValidSectionName(std::string_view name) {
  return Trimmed(name) && !HasLineBreakOrNul(name) && name.find(']') == std::string_view::npos;
}

// A key that starts with a byte-order mark would lose it when written first in the file.
bool ValidKey(std::string_view key) {
  // The empty test comes first because key[0] is read further on.
  return !key.empty() && Trimmed(key) && !HasLineBreakOrNul(key) &&
         key.find('=') == std::string_view::npos && !StartsAComment(key[0]) && key[0] != '[' &&
         !key.starts_with(kByteOrderMark);
}

bool ValidValue(std::string_view value) {
  return Trimmed(value) && !HasLineBreakOrNul(value);
}

}  // namespace

IniDocument IniDocument::Parse(std::string_view text, std::vector<IniProblem>* problems) {
  const auto report = [problems](int line, std::string what) {
    if (problems != nullptr) problems->push_back({line, std::move(what)});
  };
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  IniDocument document;
  std::string section;
  int number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = Trim(line);
    if (line.empty() || StartsAComment(line[0])) continue;
    if (line.find('\0') != std::string_view::npos) {
      report(number, "a NUL character");
      continue;
    }
    if (line[0] == '[') {
      // The first ']' must also end the line, so "[net] ; note" and "[a]]" are refused.
      const auto close = line.find(']');
      if (close == std::string_view::npos || close + 1 != line.size()) {
        report(number, "a section name must be written [name]");
        continue;
      }
      section = std::string(Trim(line.substr(1, close - 1)));
      continue;
    }
    // The first '=' splits the line: "a = b = c" gives the key "a" and the value "b = c". So a
    // value may hold '=' and a key may not.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) {
      report(number, "not a key = value line");
      continue;
    }
    const std::string_view key = Trim(line.substr(0, equals));
    if (key.empty()) {
      report(number, "a value without a key");
      continue;
    }
    // Asked before SetAt, which overwrites the earlier value and its line number.
    if (document.Get(section, key)) report(number, "the key " + std::string(key) + " given twice");
    if (!document.SetAt(section, key, Trim(line.substr(equals + 1)), number)) {
      report(number, "a key that cannot be kept");
    }
  }
  return document;
}

// The pointer leads into the vectors, so it is good only until the document next changes.
const IniDocument::Entry* IniDocument::Find(std::string_view section, std::string_view key) const {
  for (const Section& s : sections_) {
    if (s.name != section) continue;
    for (const Entry& e : s.entries) {
      if (e.key == key) return &e;
    }
  }
  return nullptr;
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
  const Entry* entry = Find(section, key);
  if (entry == nullptr) return std::nullopt;
  return entry->value;
}

int IniDocument::LineOf(std::string_view section, std::string_view key) const {
  const Entry* entry = Find(section, key);
  return entry == nullptr ? 0 : entry->line;
}

bool IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  return SetAt(section, key, value, 0);
}

bool IniDocument::SetAt(std::string_view section, std::string_view key, std::string_view value,
                        int line) {
  // Checked before SectionNamed, which adds a section it does not find; a refused call would
  // otherwise leave an empty one behind.
  if (!ValidSectionName(section) || !ValidKey(key) || !ValidValue(value)) return false;
  auto& entries = SectionNamed(section).entries;
  const auto found =
      std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.key == key; });
  if (found != entries.end()) {
    found->value = std::string(value);
    found->line = line;
  } else {
    entries.push_back({std::string(key), std::string(value), line});
  }
  return true;
}

void IniDocument::Remove(std::string_view section, std::string_view key) {
  for (Section& s : sections_) {
    if (s.name == section) std::erase_if(s.entries, [&](const Entry& e) { return e.key == key; });
  }
  // An empty section is not written, so it is not kept either: a document reads back the same.
  std::erase_if(sections_, [](const Section& s) { return s.entries.empty(); });
}

std::string IniDocument::Format() const {
  std::string text;
  for (const Section& s : sections_) {
    if (!s.name.empty()) {
      if (!text.empty()) text += '\n';
      text += '[' + s.name + "]\n";
    }
    // An empty value is written as "key = " with a trailing blank, which Parse trims back to "".
    for (const Entry& e : s.entries) text += e.key + " = " + e.value + '\n';
  }
  return text;
}

// Adding a section can move the others, so references and Find's pointers taken earlier must not
// be used after this call.
IniDocument::Section& IniDocument::SectionNamed(std::string_view name) {
  for (Section& s : sections_) {
    if (s.name == name) return s;
  }
  // Entries before any section header are the section "": it stays first, as it is written.
  if (name.empty()) return *sections_.insert(sections_.begin(), Section{});
  sections_.push_back({std::string(name), {}});
  return sections_.back();
}

}  // namespace tarvix::settings
