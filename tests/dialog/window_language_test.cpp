// The window's two languages: the catalogues, the patterns' values, the choice at start-up and
// its keeping, and every text the logic gives a front end under English.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "cjk_text.h"
#include "dialog/status_line.h"
#include "dialog/tarvix_dlg.h"
#include "dialog/window_language.h"
#include "fake_controls.h"
#include "monitor/readings_view.h"
#include "res/resource_ids.h"
#include "res/texts.h"
#include "scratch_dir.h"
#include "settings/settings_file.h"
#include "settings/station_settings.h"

#ifndef _WIN32
#include "scoped_env.h"
#endif

namespace tarvix::dialog {
namespace {

namespace fs = std::filesystem;
using res::TextId;
using settings::Language;
using tarvix::testing::HasCjk;
using tarvix::testing::LanguageScope;
using testing::FakeControls;
using testing::Main;

// The window's options with `folder` as the kept record folder, from a settings file in `dir`.
Options RecordingTo(const fs::path& folder, const fs::path& dir) {
  // Only the record folder differs from a default StationSettings. The folder is not created here,
  // so a caller can also pass one that does not exist.
  settings::StationSettings kept;
  kept.recordFolder = settings::PathText(folder);
  Options options;
  options.settingsFile = dir / "record-folder.ini";
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
  // Options cannot do.
  EXPECT_EQ(settings::SaveStation(*options.settingsFile, kept), "");
  return options;
}

// The digits that follow a percent sign, as a set: order and repeats do not count, so "%2 of %1"
// and "%1: %2" both give 1 and 2. One digit is taken, from 1 to 9; "%0" and "%%" are passed over.
std::set<char> Placeholders(std::string_view text) {
  std::set<char> found;
  // Written as k + 1 < size because size() - 1 would wrap round to a huge number for an empty
  // text.
  for (std::size_t k = 0; k + 1 < text.size(); ++k) {
    if (text[k] == '%' && text[k + 1] >= '1' && text[k + 1] <= '9') found.insert(text[k + 1]);
  }
  return found;
}

// Walks the ids as the numbers from 0 up to kTextCount, so a text added to the catalogue is
// covered without a change here.
TEST(Catalogue, EnglishHasNoCjkAndEveryTextItsChineseValues) {
  for (std::size_t at = 0; at < res::kTextCount; ++at) {
    const auto id = static_cast<TextId>(at);
    std::string zh, en;
    {
      // Each language has its own block, so that the first scope has ended before the second
      // begins. The text is copied into a string that outlives both.
      const LanguageScope chinese(Language::kChinese);
      zh = res::Text(id);
    }
    {
      const LanguageScope english(Language::kEnglish);
      en = res::Text(id);
    }
    EXPECT_FALSE(en.empty()) << "text " << at;
    EXPECT_FALSE(zh.empty()) << "text " << at;
    EXPECT_FALSE(HasCjk(en)) << "text " << at << ": " << en;
    // A value the English leaves out would vanish from the window.
    EXPECT_EQ(Placeholders(en), Placeholders(zh)) << "text " << at << ": " << en;
  }
}

TEST(CjkText, FindsIdeographsPunctuationAndFullWidthFormsOnly) {
  struct Case {
    const char* text;
    bool cjk;
  };
  // Bytes that are not valid UTF-8 count as a find, so broken text cannot slip through the English
  // checks. The ellipsis and the plus-minus sign are outside ASCII and still allowed, which a
  // plain test for bytes above 127 would get wrong.
  const Case cases[] = {
      {"连接", true},
      {"None,2停止位", true},
      {"a：b", true},
      {"a，b", true},
      {"\xe3\x80\x82", true},      // "。"
      {"\xef\xbd\xb6", true},      // half-width katakana
      {"\xf0\xa0\x80\x80", true},  // an ideograph of the second plane
      {"\xff", true},              // no UTF-8 at all
      {"\xe4\xb8", true},          // cut short
      {"Tarvix, version 1.0", false},
      {"3, 17, …", false},
      {"±25 mm", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasCjk(c.text), c.cjk) << c.text;
}

// The language is shared by the whole process, so this holds only while tests that choose another
// one put Chinese back; the fixtures below do so in TearDown.
TEST(Catalogue, ChineseUntilALanguageIsChosen) {
  EXPECT_EQ(res::CurrentLanguage(), Language::kChinese);
  EXPECT_EQ(res::Text(TextId::kConnect), "连接");
}

TEST(Catalogue, FormatPutsEachValueWhereItsPatternSays) {
  // The patterns of the English catalogue, so that each case runs through a real one.
  const LanguageScope english(Language::kEnglish);
  // The made strings are formatted while this array is initialised, so the English scope has to be
  // open before it.
  const struct {
    std::string made;
    std::string text;
  } cases[] = {
      {res::Format(TextId::kZeroDone, {"7"}), "Channel 7 zeroed"},
      {res::Format(TextId::kZeroFailed, {"7", "CRC error"}), "Channel 7 zero: CRC error"},
      {res::Format(TextId::kLine, {"COM3", "9600", "8O1 Odd", "12"}),
       "COM3 9600 8O1 Odd address 12"},
      // A value that holds a placeholder's text is put in as it is, not read again.
      {res::Format(TextId::kNotConnectedBecause, {"%1%2"}), "Not connected: %1%2"},
      // Too few values: the placeholder stays, so that the gap shows.
      {res::Format(TextId::kSettingSent, {"Baud"}), "Baud %2: sent"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.made, c.text);
}

// ---- the language at start-up ----

class StartLanguageTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = tarvix::testing::MakeScratchDir("tarvix-language"); }
  // UseStartLanguage changes the language of the process and not just of the test, so Chinese is
  // restored for whatever test runs next.
  void TearDown() override {
    res::UseLanguage(Language::kChinese);
    fs::remove_all(dir_);
  }
  fs::path File() const { return dir_ / "tarvix.ini"; }
  // Overwrites the file with default settings plus this language; with nullopt the file exists but
  // names no language. A failed ASSERT here leaves only this helper, and the calling test goes on.
  void KeepLanguage(std::optional<Language> language) {
    settings::StationSettings kept;
    kept.language = language;
    ASSERT_EQ(settings::SaveStation(File(), kept), "");
  }
  // The language kept in the file now; none when the file has none.
  std::optional<Language> Kept() {
    // Read from the disk again, so the tests see what was really saved and not what a window still
    // holds in memory.
    return settings::LoadStation(settings::ReadSettingsFile(File())).settings.language;
  }

  fs::path dir_;
};

TEST_F(StartLanguageTest, FlagThenDefaultsThenTheFile) {
  struct Case {
    const char* name;
    std::optional<Language> flag;
    // True means that no settings file is handed over at all, as with --defaults.
    bool defaults;
    std::optional<Language> kept;  // in the file
    Language chosen;
  };
  const Case cases[] = {
      {"flag over the file", Language::kEnglish, false, Language::kChinese, Language::kEnglish},
      {"flag over defaults", Language::kEnglish, true, std::nullopt, Language::kEnglish},
      {"zh flag", Language::kChinese, false, Language::kEnglish, Language::kChinese},
      {"defaults: Chinese", std::nullopt, true, Language::kEnglish, Language::kChinese},
      {"the file", std::nullopt, false, Language::kEnglish, Language::kEnglish},
      {"the file, Chinese", std::nullopt, false, Language::kChinese, Language::kChinese},
  };
  for (const Case& c : cases) {
    KeepLanguage(c.kept);
    // No path and an unreadable path are different cases: without a path the choice falls to
    // Chinese, while a file that names no usable language leaves it to the system, as
    // ElseTheSystems checks.
    std::optional<fs::path> file;
    if (!c.defaults) file = File();
    // Both effects are checked: the language returned, and the one the catalogue uses from then
    // on.
    EXPECT_EQ(UseStartLanguage(c.flag, file), c.chosen) << c.name;
    EXPECT_EQ(res::CurrentLanguage(), c.chosen) << c.name;
  }
}

#ifndef _WIN32
// The system's language where nothing else chose: a file without one, one that cannot be read,
// none at all.
TEST_F(StartLanguageTest, ElseTheSystems) {
  using tarvix::testing::ScopedEnv;
  // LC_ALL and LC_MESSAGES take precedence over LANG, so values set on the machine running the
  // tests would hide the LANG each round sets.
  const ScopedEnv noAll("LC_ALL", nullptr);
  const ScopedEnv noMessages("LC_MESSAGES", nullptr);
  KeepLanguage(std::nullopt);
  // The temporary stream is destroyed at the end of the statement, so the file is flushed and
  // closed before it is read below.
  std::ofstream(dir_ / "garbage.ini", std::ios::binary)
      << "[window]\nlanguage = fr\n\xff\xfe garbage";
  // A region other than the mainland still gives Chinese, and a language that is neither of the
  // two gives English.
  for (const char* lang : {"zh_TW.UTF-8", "de_DE.UTF-8"}) {
    const ScopedEnv system("LANG", lang);
    const Language chosen = lang[0] == 'z' ? Language::kChinese : Language::kEnglish;
    // The last entry becomes an optional that holds an empty path, not an empty optional, so it
    // counts as a file that cannot be read and not as --defaults.
    for (const fs::path& file : {File(), dir_ / "garbage.ini", dir_ / "missing.ini", fs::path()}) {
      EXPECT_EQ(UseStartLanguage(std::nullopt, file), chosen) << lang << " " << file;
    }
  }
}
#endif

TEST_F(StartLanguageTest, TheFlagIsKeptUnlessDefaults) {
  KeepLanguage(std::nullopt);
  // One whole run of the window. The controls are declared before the dialog, so they outlive it,
  // and the dialog is gone before the caller looks at the file.
  const auto start = [this](std::optional<Language> flag, bool defaults) {
    FakeControls controls;
    Options options;
    options.language = flag;
    if (!defaults) options.settingsFile = File();
    CTarvixDlg dialog(controls, options);
    dialog.OnInitDialog();
  };
  // The four starts build on one another, each finding the file as the last one left it: no
  // language, then English, English again without the flag, and at last Chinese. Their order
  // matters.
  start(Language::kEnglish, true);
  EXPECT_EQ(Kept(), std::nullopt) << "--defaults writes nothing";
  start(Language::kEnglish, false);
  EXPECT_EQ(Kept(), Language::kEnglish);
  start(std::nullopt, false);
  EXPECT_EQ(Kept(), Language::kEnglish) << "a start without the flag keeps what was kept";
  start(Language::kChinese, false);
  EXPECT_EQ(Kept(), Language::kChinese);
}

// ---- every text the logic gives a front end, under English ----

// What one operator's action needs before it, the action, and an English text it must show
// (in a message box or the status line).
struct Action {
  const char* name;
  // Runs after OnInitDialog, so that it replaces what start-up put into the controls.
  std::function<void(FakeControls&)> before;
  // Null for the start-up row, which checks the window as OnInitDialog leaves it.
  void (CTarvixDlg::*handler)();
  // An id and not the text itself: the rows are built when the tests are registered, before a test
  // has chosen English.
  TextId shows;
};

void PrintTo(const Action& action, std::ostream* out) {
  *out << action.name;
}

std::vector<Action> Actions() {
  // Makes a step that puts one text into one control. It keeps the bare pointer, which stays valid
  // because the rows pass string literals.
  const auto text = [](int id, const char* value) {
    return [id, value](FakeControls& controls) { controls[Main(id)].text = value; };
  };
  const auto none = [](FakeControls&) {};
  // A row changes one control and relies on start-up for the others. The row with the upper limit
  // below the lower, for instance, sets only the lower one to 1. A selection of -1 stands for a
  // list with nothing chosen.
  return {
      {"connect to address 0", text(res::kAddressEdit, "0"), &CTarvixDlg::OnConnect,
       TextId::kConnectAddressRange},
      {"connect without a port", text(res::kPortBox, ""), &CTarvixDlg::OnConnect,
       TextId::kNoPortChosen},
      {"connect to a port that is not there", text(res::kPortBox, "/nonexistent/ttyTarvix"),
       &CTarvixDlg::OnConnect, TextId::kOpenNotFound},
      {"connect without a baud rate",
       [](FakeControls& controls) { controls[Main(res::kBaudBox)].selection = -1; },
       &CTarvixDlg::OnConnect, TextId::kNoBaudChosen},
      {"a channel out of range", text(res::kChannelEdit, "61"), &CTarvixDlg::OnSwitchDisplay,
       TextId::kChannelRange},
      {"an interval out of range", text(res::kIntervalEdit, "0"), &CTarvixDlg::OnSetRecordInterval,
       TextId::kIntervalRange},
      {"a limit out of range", text(res::kUpperLimitEdit, "501"), &CTarvixDlg::OnSetLimits,
       TextId::kLimitRange},
      {"the upper limit below the lower", text(res::kLowerLimitEdit, "1"), &CTarvixDlg::OnSetLimits,
       TextId::kUpperBelowLower},
      {"the hub's address out of range", text(res::kNewAddressEdit, "255"),
       &CTarvixDlg::ChangeAddress, TextId::kHubAddressRange},
      {"a baud change unconnected", none, &CTarvixDlg::ChangeBaudRate,
       TextId::kOutcomeNotConnected},
      {"a parity change without a choice",
       [](FakeControls& controls) { controls[Main(res::kNewParityBox)].selection = -1; },
       &CTarvixDlg::ChangeParity, TextId::kNoParityChosen},
      {"start-up", none, nullptr, TextId::kAboutMenu},
  };
}

// Every text the fake holds: controls, list entries, boxes, questions, the menu.
std::vector<std::string> AllTexts(const FakeControls& controls) {
  std::vector<std::string> texts;
  controls.ForEachControl([&texts](ControlId, const testing::FakeControl& control) {
    texts.push_back(control.text);
    texts.insert(texts.end(), control.entries.begin(), control.entries.end());
  });
  for (const auto& box : controls.messages) texts.insert(texts.end(), {box.text, box.caption});
  for (const auto& box : controls.questions) texts.insert(texts.end(), {box.text, box.caption});
  for (const auto& [command, item] : controls.menu) texts.push_back(item);
  return texts;
}

class EnglishActionTest : public ::testing::TestWithParam<Action> {
 protected:
  // The test chooses English with UseLanguage and no scope, so the fixture has to put Chinese
  // back, even after a fatal failure.
  void TearDown() override { res::UseLanguage(Language::kChinese); }
};

TEST_P(EnglishActionTest, ShowsOnlyEnglish) {
  // Chosen before the window starts, because the labels and lists that start-up fills in are
  // checked as well.
  res::UseLanguage(Language::kEnglish);
  FakeControls controls;
  controls.serialPorts = {"ttyS0"};
  CTarvixDlg dialog(controls, Options{});
  ASSERT_TRUE(dialog.OnInitDialog());
  GetParam().before(controls);
  if (GetParam().handler != nullptr) (dialog.*GetParam().handler)();
  const std::vector<std::string> texts = AllTexts(controls);
  bool shown = false;
  for (const std::string& text : texts) {
    EXPECT_FALSE(HasCjk(text)) << text;
    // Searched for as a part, since a status line joins several texts into one. The check for CJK
    // stands before this line and runs for each text, even once the wanted one is found.
    shown = shown || text.find(res::Text(GetParam().shows)) != std::string::npos;
  }
  EXPECT_TRUE(shown) << "nothing says \"" << res::Text(GetParam().shows) << "\"";
}

INSTANTIATE_TEST_SUITE_P(Commands, EnglishActionTest, ::testing::ValuesIn(Actions()),
                         [](const auto& info) {
                           // googletest takes only letters, digits and underscores in these names,
                           // and they must be unique. "connect to address 0" becomes
                           // "connect_to_address_0", so two rows must not differ in punctuation
                           // alone.
                           std::string name = info.param.name;
                           for (char& c : name) {
                             // The cast is needed because isalnum is undefined for a negative
                             // char.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(EnglishRecording, TheRecordsMessagesAndTheQuestionAreEnglish) {
  const LanguageScope english(Language::kEnglish);
  const fs::path dir = tarvix::testing::MakeScratchDir("tarvix-english-record");
  for (const bool writable : {false, true}) {
    FakeControls controls;
    // The second folder is never created, so recording cannot start there. The settings file lies
    // in the scratch folder itself in both rounds, so it can be written either way.
    const fs::path folder = writable ? dir : dir / "missing" / "folder";
    CTarvixDlg dialog(controls, RecordingTo(folder, dir));
    ASSERT_TRUE(dialog.OnInitDialog());
    dialog.ToggleRecording();
    // The operator declines to quit, so the window stays and its recording goes on; the button is
    // therefore still expected to offer the stop.
    controls.answer = false;
    dialog.OnOK();  // asks while recording
    const std::string button = controls[Main(res::kRecordButton)].text;
    EXPECT_EQ(button, res::Text(writable ? TextId::kStopRecord : TextId::kRecord));
    if (writable) {
      // Fatal, because the next line indexes the first question.
      ASSERT_EQ(controls.questions.size(), 1u);
      EXPECT_EQ(controls.questions[0].text, res::Text(TextId::kQuitWhileRecording));
      EXPECT_NE(controls[Main(res::kStatusLine)].text.find("Recording "), std::string::npos);
    } else {
      ASSERT_EQ(controls.messages.size(), 1u);
      EXPECT_EQ(controls.messages[0].text,
                res::Format(TextId::kRecordFolderNotWritable, {settings::PathText(folder)}));
    }
    for (const std::string& text : AllTexts(controls)) EXPECT_FALSE(HasCjk(text)) << text;
    // The window is shut down before the scratch folder is removed, since the record was being
    // written into it.
    dialog.Shutdown();
  }
  fs::remove_all(dir);
}

// The first row of a record made in `language`, without its time.
std::string FirstRowWithoutTime(Language language, const fs::path& dir) {
  // Declared first and so destroyed last: the language holds for the window's whole life, shutdown
  // included.
  const LanguageScope scope(language);
  FakeControls controls;
  // The settings file beside the folder: only the record goes into it.
  CTarvixDlg dialog(controls, RecordingTo(dir, dir.parent_path()));
  EXPECT_TRUE(dialog.OnInitDialog());
  dialog.ToggleRecording();
  std::vector<std::string> rows;
  // Rows are looked for every 20 ms until one turns up, for 30 s at most. The steady clock keeps a
  // change of the system time from stretching or cutting the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (rows.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::string row;
      // getline also succeeds on a last line without an end, so a row caught half-written would
      // pass for a whole one. The carriage return at its end shows that it is complete, and binary
      // mode keeps that character on Windows.
      if (std::getline(in, row) && !row.empty() && row.back() == '\r') rows.push_back(row);
    }
  }
  dialog.Shutdown();
  if (rows.empty()) return "no row";
  // Cuts at the first comma and keeps it, so "time,a,b" becomes ",a,b". Two runs cannot share a
  // time, so it would spoil the comparison.
  return rows[0].substr(rows[0].find(','));
}

TEST(EnglishRecording, TheRecordFileIsTheSameInBothLanguages) {
  const fs::path dir = tarvix::testing::MakeScratchDir("tarvix-record-languages");
  fs::create_directories(dir / "zh");
  fs::create_directories(dir / "en");
  // Each language records into its own folder, so the second run cannot pick up the first one's
  // row.
  const std::string zh = FirstRowWithoutTime(Language::kChinese, dir / "zh");
  const std::string en = FirstRowWithoutTime(Language::kEnglish, dir / "en");
  // Without this check, two runs that both wrote nothing would compare equal and pass.
  EXPECT_NE(zh, "no row");
  EXPECT_EQ(en, zh);
  fs::remove_all(dir);
}

TEST(EnglishStatusLine, EveryPatternReadsInEnglishWithItsValuesInPlace) {
  const LanguageScope english(Language::kEnglish);
  StatusSnapshot line;
  line.link = LinkState::kNoAnswer;
  line.port = "ttyUSB0";
  line.baud = 38400;
  line.parity = res::Text(TextId::kParityNone);
  line.address = 128;
  line.lastOutcome = Outcome::kTimeout;
  line.secondsSinceReading = 2.5;
  line.pollsPerSecond = 4.0;
  // In the order of the expected text: 3 good, 1 time-out, 0 CRC errors, 2 other.
  line.tally = {3, 1, 0, 2};
  const int out[] = {3, 17};
  line.outOfLimits = OutOfLimitsText(out, res::Text(TextId::kOutOfLimits));
  line.recording = true;
  line.recordFile = "tarvix-1.csv";
  line.rowsWritten = 5;
  line.lastCommand = ZeroCommandText(7, Outcome::kGood);
  line.settingsNote = SettingsProblemText("/home/op/tarvix.ini", 4);
  // The one full line whose wording and order are pinned; the texts gathered below are only
  // searched for CJK.
  EXPECT_EQ(FormatStatusLine(line),
            "ttyUSB0 38400 8N2 None address 128: no answer, last reading 2.5 s ago | 4.0 polls/s"
            " | good 3  time-outs 1  CRC errors 0  other 2 | Out of limits 2: channels 3, 17"
            " | Recording tarvix-1.csv: 5 rows | Channel 7 zeroed"
            " | Settings file /home/op/tarvix.ini, line 4 is bad; defaults used");

  // Every link state, outcome and command text.
  std::vector<std::string> texts;
  for (const LinkState link : {LinkState::kNotConnected, LinkState::kOpening, LinkState::kReading,
                               LinkState::kNoAnswer, LinkState::kPortLost}) {
    // The loop counts through the enumerators up to kOutOfRange, so it needs them consecutive from
    // 0, and one added after kOutOfRange would be left out. The loops over errors, states and
    // problems below depend on their last names in the same way.
    for (int outcome = 0; outcome <= static_cast<int>(Outcome::kOutOfRange); ++outcome) {
      StatusSnapshot status = line;
      status.link = link;
      status.lastOutcome = static_cast<Outcome>(outcome);
      // Takes away the 2.5 s of the line above, so that the wording without an earlier reading is
      // covered too.
      status.secondsSinceReading.reset();
      status.lastCommand = ZeroCommandText(60, status.lastOutcome.value());
      texts.push_back(FormatStatusLine(status));
      texts.push_back(SettingsCommandText(res::Text(TextId::kChangeBaud), "9600",
                                          static_cast<Outcome>(outcome)));
    }
  }
  for (int error = 0; error <= static_cast<int>(OpenError::kConnectFailed); ++error) {
    StatusSnapshot status;
    status.notConnectedReason = OpenErrorWords(static_cast<OpenError>(error));
    texts.push_back(FormatStatusLine(status));
  }
  texts.push_back(
      RefusedCommandText(res::Text(TextId::kChangeParity), res::Text(TextId::kNoParityChosen)));
  // Pairs each state with each problem, including pairs that may not occur together, so that no
  // wording depends on knowing which ones do.
  for (int state = 0; state <= static_cast<int>(publish::BrokerState::kStopped); ++state) {
    for (int problem = 0; problem <= static_cast<int>(publish::BrokerProblem::kOther); ++problem) {
      publish::PublisherStatus broker;
      broker.state = static_cast<publish::BrokerState>(state);
      broker.problem = static_cast<publish::BrokerProblem>(problem);
      texts.push_back(BrokerStatusText(broker));
    }
  }
  texts.push_back(BrokerSettingText("--mqtt-ca names no file"));
  texts.emplace_back(res::Text(TextId::kDeviceServerMustMatch));
  texts.push_back(SettingsProblemText("tarvix.ini", 0));
  texts.emplace_back(SettingsNotKeptText());
  for (const std::string& text : texts) EXPECT_FALSE(HasCjk(text)) << text;
}

}  // namespace
}  // namespace tarvix::dialog
