/*
 * Takes text through parse, save and parse again at two levels: first as a plain document, then as
 * station settings loaded from that document. The first read at either level may report problems,
 * but the reread of saved text may not. The steps build on one another, so the first one that
 * breaks returns its message and the later ones do not run.
 */
#include "ini_check.h"

#include <vector>

#include "settings/ini_document.h"
#include "settings/station_settings.h"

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
  // Equal documents must also give equal text, so that repeated saves do not keep changing the
  // file.
  if (back.Format() != saved) return "a second save differs";

  settings::SettingsRead file{read, problems, true, {}};
  const settings::StationLoad station = settings::LoadStation(file);
  for (const settings::StationProblem& problem : station.problems) {
    if (problem.line < 1) return "a bad value without its line: " + problem.key;
  }
  // Problems found while loading do not end the check: the settings that come out of a bad file
  // must still be savable.
  const settings::StationText kept = settings::FormatStation(station.settings);
  if (!kept.error.empty()) return "the loaded settings cannot be saved: " + kept.error;
  settings::SettingsRead keptFile;
  keptFile.document = IniDocument::Parse(kept.text, &keptFile.problems);
  const settings::StationLoad reread = settings::LoadStation(keptFile);
  if (!reread.problems.empty()) {
    return "the saved settings have a bad line " + std::to_string(reread.problems[0].line);
  }
  if (!(reread.settings == station.settings)) return "the saved settings read back otherwise";
  return {};
}

}  // namespace tarvix::fuzz
