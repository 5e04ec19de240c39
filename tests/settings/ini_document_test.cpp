// The settings text: what is read from a hand-edited file, what is refused, and that whatever
// is kept reads back the same.
#include "settings/ini_document.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvix::settings {
namespace {

TEST(IniDocument, ReadsSectionsKeysAndValuesAsOperatorsWriteThem) {
  std::vector<IniProblem> problems;
  const IniDocument doc = IniDocument::Parse(
      "\xEF\xBB\xBF"
      "top = 1\r\n"
      "; a comment\n"
      "# another\n"
      "\n"
      "[port]\n"
      "  name =  /dev/ttyUSB0  \r\n"
      "baud=38400\n"
      "[ limits ]\n"
      "1 = 5,-5\n"
      "empty =\n"
      "text = 通道 = 一\n",
      &problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(doc.Get("", "top"), "1");
  EXPECT_EQ(doc.Get("port", "name"), "/dev/ttyUSB0");
  EXPECT_EQ(doc.Get("port", "baud"), "38400");
  EXPECT_EQ(doc.Get("limits", "1"), "5,-5");
  EXPECT_EQ(doc.Get("limits", "empty"), "");
  EXPECT_EQ(doc.Get("limits", "text"), "通道 = 一");
  EXPECT_EQ(doc.Get("port", "missing"), std::nullopt);
  EXPECT_EQ(doc.Get("nowhere", "baud"), std::nullopt);
  // Lines as an editor numbers them: the byte-order mark, comments and blank lines count.
  EXPECT_EQ(doc.LineOf("", "top"), 1);
  EXPECT_EQ(doc.LineOf("port", "name"), 6);
  EXPECT_EQ(doc.LineOf("limits", "text"), 11);
  EXPECT_EQ(doc.LineOf("port", "missing"), 0);
}

TEST(IniDocument, AValueIsNamedByTheLineItWasReadFrom) {
  IniDocument doc = IniDocument::Parse("[a]\nk = 1\n\nk = 2\nother = 3\n");
  EXPECT_EQ(doc.LineOf("a", "k"), 4);  // the value kept is the later one
  EXPECT_EQ(doc.LineOf("a", "other"), 5);
  // The saved text has other lines, and is the same document.
  const IniDocument saved = IniDocument::Parse(doc.Format());
  EXPECT_EQ(saved.LineOf("a", "k"), 2);
  EXPECT_EQ(saved, doc);
  ASSERT_TRUE(doc.Set("a", "k", "4"));
  EXPECT_EQ(doc.LineOf("a", "k"), 0);  // no longer the file's
}

TEST(IniDocument, BadLinesAreNamedAndTheRestIsKept) {
  std::vector<IniProblem> problems;
  const std::string text = std::string(
                               "[a]\n"
                               "good = 1\n"
                               "no equals sign\n"
                               "[unclosed\n"
                               "= no key\n"
                               "[b] trailing\n"
                               "good = 2\n"
                               "good = 3\n"
                               "nul = x") +
                           '\0' + "y\nlast = 4";
  const IniDocument doc = IniDocument::Parse(text, &problems);
  // The line "[b] trailing" is refused, so what follows still belongs to [a].
  EXPECT_EQ(doc.Get("a", "good"), "3");
  EXPECT_EQ(doc.Get("a", "nul"), std::nullopt);
  EXPECT_EQ(doc.Get("a", "last"), "4");
  EXPECT_EQ(doc.Get("b", "good"), std::nullopt);
  std::vector<int> lines;
  for (const IniProblem& p : problems) lines.push_back(p.line);
  EXPECT_EQ(lines, (std::vector<int>{3, 4, 5, 6, 7, 8, 9}));
}

TEST(IniDocument, SetRefusesWhatWouldNotReadBackTheSame) {
  IniDocument doc;
  struct Case {
    const char* name;
    std::string section, key, value;
  } refused[] = {
      {"empty key", "s", "", "v"},
      {"key with =", "s", "a=b", "v"},
      {"key starting a comment", "s", ";k", "v"},
      {"key starting a section", "s", "[k", "v"},
      {"blank around the key", "s", " k", "v"},
      {"key starting with a byte-order mark", "", "\xEF\xBB\xBFk", "v"},
      {"line break in a value", "s", "k", "a\nb"},
      {"carriage return in a value", "s", "k", "a\rb"},
      {"NUL in a value", "s", "k", std::string("a\0b", 3)},
      {"blank around the value", "s", "k", "v "},
      {"section with ]", "a]b", "k", "v"},
      {"section with a line break", "a\nb", "k", "v"},
  };
  for (const Case& c : refused) EXPECT_FALSE(doc.Set(c.section, c.key, c.value)) << c.name;
  EXPECT_EQ(doc, IniDocument{});
}

TEST(IniDocument, WhatIsSetReadsBackTheSame) {
  IniDocument doc;
  ASSERT_TRUE(doc.Set("limits", "1", "5.000,-5.000"));
  ASSERT_TRUE(doc.Set("", "language", "zh"));  // after a section, yet written before any
  ASSERT_TRUE(doc.Set("port", "name", "COM3"));
  ASSERT_TRUE(doc.Set("limits", "1", "1,0"));  // replaced, not added
  ASSERT_TRUE(doc.Set("folder", "record", "/home/操作员/记录 目录"));
  ASSERT_TRUE(doc.Set("odd", "k", "; not a comment = [not a section]"));
  doc.Remove("port", "name");
  std::vector<IniProblem> problems;
  const IniDocument back = IniDocument::Parse(doc.Format(), &problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(back, doc);
  EXPECT_EQ(back.Get("limits", "1"), "1,0");
  EXPECT_EQ(back.Get("", "language"), "zh");
  EXPECT_EQ(back.Get("port", "name"), std::nullopt);
  EXPECT_EQ(back.Format(), doc.Format());
}

}  // namespace
}  // namespace tarvix::settings
