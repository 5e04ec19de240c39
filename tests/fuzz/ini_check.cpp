#include "ini_check.h"

#include <vector>

#include "settings/ini_document.h"

namespace tarvix::fuzz {

std::string CheckIniRoundTrip(std::string_view text) {
  using settings::IniDocument;
  using settings::IniProblem;
  std::vector<IniProblem> problems;
  const IniDocument read = IniDocument::Parse(text, &problems);
  for (const IniProblem& problem : problems) {
    if (problem.line < 1) return "a problem without its line";
  }
  const std::string saved = read.Format();
  std::vector<IniProblem> again;
  const IniDocument back = IniDocument::Parse(saved, &again);
  if (!again.empty()) return "the saved text has a bad line " + std::to_string(again[0].line);
  if (!(back == read)) return "the saved text reads back otherwise";
  if (back.Format() != saved) return "a second save differs";
  return {};
}

}  // namespace tarvix::fuzz
