// The station's settings: the defaults are the window's start-up, every kept value comes back
// after a save, a bad value costs only itself, and a save that cannot be made says why. A kill
// between the write and the rename is the settings file's own case (settings_file_test.cpp).
#include "settings/station_settings.h"

#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <functional>
#include <iterator>

#include "scratch_dir.h"
#ifndef _WIN32
#include "scoped_env.h"
#endif

namespace tarvix::settings {

// Found by the tests' messages beside the type.
void PrintTo(const StationProblem& p, std::ostream* os) {
  *os << "line " << p.line << " [" << p.key << "] " << p.what;
}

namespace {

namespace fs = std::filesystem;

// Stands in for ReadSettingsFile without touching the disk. The parser's own problems go into the
// same result, so LoadStation sees bad lines as well as bad values.
SettingsRead ReadText(const std::string& text) {
  SettingsRead read;
  read.found = true;
  read.document = IniDocument::Parse(text, &read.problems);
  return read;
}

// Every value away from its default; texts that need their quotes.
StationSettings Changed() {
  StationSettings s;
  // Blanks at the ends would be refused by IniDocument::Set as a bare value, and the inner quotes
  // must survive the quoting that protects them.
  s.port = " COM12 \"x\" ";
  s.baud = 9600;
  s.parity = 2;
  s.address = 255;
  s.precision = Precision::kTenThousandth;
  s.recordIntervalMs = kMaxRecordIntervalMs;
  s.channel = 60;
  for (int i = 0; i < kChannelCount; ++i) {
    // Each channel gets its own pair, so a mix-up of channels shows: index 3 gives 0.03 and -1.6,
    // index 59 gives 0.59 and -29.6. The upper limit is never negative and the lower one is at
    // most -0.1, so no pair is refused.
    s.limits[static_cast<std::size_t>(i)] = {0.01f * static_cast<float>(i), -0.1f - 0.5f * i};
  }
  // The first three pairs are then replaced by edge cases: the full range, a tiny float with a
  // negative zero, and two equal limits.
  s.limits[0] = {500.0f, -500.0f};
  s.limits[1] = {std::bit_cast<float>(0x15ae43fdu), -0.0f};  // read twice-rounded by the reader
  s.limits[2] = {0.5f, 0.5f};
  s.recordFolder = "/home/操作员/记录 ";
  s.language = Language::kEnglish;
  s.trendScale = TrendScale::kFitted;
  s.mqttBroker = "[fd00::5]:8883";
  s.mqttTopic = "plant 3/line 1";
  s.mqttUser = "操作员";
  s.mqttCaFile = "/etc/ssl/plant ca.pem";
  return s;
}

// Gives each test its own scratch folder, and reads files back as raw bytes so that line ends are
// seen as they were written.
class StationSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = tarvix::testing::MakeScratchDir("tarvix-station"); }
  void TearDown() override { fs::remove_all(dir_); }
  static std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path dir_;
};

TEST(StationSettings, DefaultsAreTheWindowsStartUp) {
  const StationSettings s;
  EXPECT_EQ(s.port, "");  // the port list's own first entry
  EXPECT_EQ(s.baud, 38400u);
  EXPECT_EQ(s.parity, 0);  // "None,2停止位"
  EXPECT_EQ(s.address, 128);
  EXPECT_EQ(ScaleOf(s.precision), 0.001f);  // "千分精度"
  EXPECT_EQ(s.recordIntervalMs, 200);
  EXPECT_EQ(s.channel, 1);
  for (const LimitPair& limits : s.limits) EXPECT_EQ(limits, (LimitPair{0.0f, 0.0f}));
  EXPECT_EQ(s.recordFolder, "");  // the working directory
  EXPECT_EQ(s.language, std::nullopt);
  EXPECT_EQ(s.trendScale, TrendScale::kFixed);
  EXPECT_EQ(s.mqttBroker, "");  // publishes nowhere
  EXPECT_EQ(ScaleOf(Precision::kTenThousandth), 0.0001f);
  // No file at all gives them too.
  const StationLoad load = LoadStation(SettingsRead{});
  // A default SettingsRead takes the place of a missing file, which must give the defaults without
  // reporting a problem.
  EXPECT_EQ(load.settings, s);
  EXPECT_TRUE(load.problems.empty());
}

TEST_F(StationSettingsTest, EveryKeptValueComesBack) {
  StationSettings chinese = Changed();
  chinese.language = Language::kChinese;
  chinese.port = "/dev/ttyUSB0";
  // All three go to the same path, so anything left over from an earlier save would show up in a
  // later load. The defaults come last because the text checks after the loop read the file they
  // leave.
  for (const StationSettings& saved : {Changed(), chinese, StationSettings{}}) {
    const fs::path path = dir_ / "tarvix.ini";
    ASSERT_EQ(SaveStation(path, saved), "");
    const StationLoad load = LoadStation(ReadSettingsFile(path));
    EXPECT_TRUE(load.problems.empty()) << ::testing::PrintToString(load.problems);
    EXPECT_EQ(load.settings, saved);
    for (std::size_t i = 0; i < saved.limits.size(); ++i) {
      // Compared as bits, since channel 2 of Changed() has a lower limit of -0.0f, which == cannot
      // tell from 0.0f.
      EXPECT_EQ(std::bit_cast<uint32_t>(load.settings.limits[i].upper),
                std::bit_cast<uint32_t>(saved.limits[i].upper))
          << "channel " << i + 1;
      EXPECT_EQ(std::bit_cast<uint32_t>(load.settings.limits[i].lower),
                std::bit_cast<uint32_t>(saved.limits[i].lower))
          << "channel " << i + 1;
    }
  }
  // As an operator reads it.
  const std::string text = Contents(dir_ / "tarvix.ini");
  // The line break in the search text is the blank line before [limits], so the cut keeps the one
  // that ends the folder line. A language that is not set has no line under [window].
  EXPECT_EQ(text.substr(0, text.find("\n[limits]")),
            "[link]\nport = \"\"\nbaud = 38400\nparity = none\naddress = 128\n\n"
            "[window]\nprecision = 0.001\nchannel = 1\ntrend = fixed\n\n"
            "[record]\ninterval_ms = 200\nfolder = \"\"\n");
  // Keys count channels from 1 while the array counts from 0, so limits[0] is written as "1".
  EXPECT_NE(text.find("\n[limits]\n1 = 0,0\n2 = 0,0\n"), std::string::npos) << text;
  // A station that does not publish has no broker section at all.
  EXPECT_EQ(text.find("[mqtt]"), std::string::npos) << text;
  ASSERT_EQ(SaveStation(dir_ / "tarvix.ini", Changed()), "");
  const std::string published = Contents(dir_ / "tarvix.ini");
  // Text values are quoted even where they have no blanks at the ends, as the broker shows.
  EXPECT_NE(published.find("\n[mqtt]\nbroker = \"[fd00::5]:8883\"\ntopic = \"plant 3/line 1\"\n"
                           "user = \"操作员\"\nca = \"/etc/ssl/plant ca.pem\"\n"),
            std::string::npos)
      << published;
}

// Each case spoils one value and states the one problem expected, along with whatever else in its
// text must still be read.
TEST(StationSettings, ABadValueTakesItsDefaultAndIsNamedByLineAndKey) {
  struct Case {
    const char* name;
    std::string text;  // a good "channel = 7" follows in every case
    StationProblem problem;
    std::function<void(StationSettings&)> kept;  // what else the file keeps
  };
  const auto none = [](StationSettings&) {};
  const Case cases[] = {
      {"BaudNotANumber", "[link]\nbaud = fast\n", {2, "link.baud", "not a whole number"}, none},
      {"BaudNotAHubRate",
       "[link]\naddress = 12\nbaud = 12345\n",
       {3, "link.baud", "must be 9600, 19200 or 38400"},
       [](StationSettings& s) { s.address = 12; }},
      {"BaudTooLargeForAnyNumber",
       "[link]\nbaud = 99999999999999999999\n",
       {2, "link.baud", "must be 0 to 4294967295"},
       none},
      {"ParityUnknown",
       "[link]\nparity = mark\n",
       {2, "link.parity", "an unknown parity: none, odd or even"},
       none},
      {"ParityAsACode",
       "[link]\nparity = 1\n",
       {2, "link.parity", "an unknown parity: none, odd or even"},
       none},
      {"AddressBroadcast", "[link]\naddress = 0\n", {2, "link.address", "must be 1 to 255"}, none},
      {"AddressTooHigh", "[link]\naddress = 256\n", {2, "link.address", "must be 1 to 255"}, none},
      {"AddressWithUnit",
       "[link]\naddress = 12h\n",
       {2, "link.address", "not a whole number"},
       none},
      {"PrecisionOther",
       "[window]\nprecision = 0.01\n",
       {2, "window.precision", "must be 0.001 or 0.0001"},
       none},
      {"LanguageOther",
       "[window]\nlanguage = fr\n",
       {2, "window.language", "must be zh or en"},
       none},
      {"TrendOther",
       "[window]\ntrend = auto\n",
       {2, "window.trend", "must be fixed or fitted"},
       none},
      {"IntervalZero",
       "[record]\ninterval_ms = 0\nfolder = /data\n",
       {2, "record.interval_ms", "must be 1 to 360000000"},
       [](StationSettings& s) { s.recordFolder = "/data"; }},
      {"IntervalNegative",
       "[record]\ninterval_ms = -5\n",
       {2, "record.interval_ms", "must be 1 to 360000000"},
       none},
      {"LimitsUpperBelowLower",
       "[limits]\n4 = 1,-1\n5 = 0.1,0.2\n",
       {3, "limits.5", "the upper limit is below the lower one"},
       [](StationSettings& s) {
         // Key 4 lands in limits[3], and it is kept although its neighbour 5 is refused.
         s.limits[3] = {1.0f, -1.0f};
       }},
      {"LimitsOutOfRange",
       "[limits]\n5 = 600,0\n",
       {2, "limits.5", "limits must be numbers from -500 to 500"},
       none},
      {"LimitsOnlyOne", "[limits]\n5 = 1\n", {2, "limits.5", "expected upper,lower"}, none},
      {"LimitsThree",
       "[limits]\n5 = 1,0,3\n",
       {2, "limits.5", "limits must be numbers from -500 to 500"},
       none},
      {"LimitsNotNumbers",
       "[limits]\n5 = nan,0\n",
       {2, "limits.5", "limits must be numbers from -500 to 500"},
       none},
      {"ABadLine",
       "[link]\nbaud 9600\naddress = 3\n",
       {2, "", "not a key = value line"},
       [](StationSettings& s) { s.address = 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The good value is added after the case's text so that the line numbers above stay as
    // written. Where the case has a [window] of its own, the section appears twice and both parts
    // must count.
    const StationLoad load = LoadStation(ReadText(c.text + "\n[window]\nchannel = 7\n"));
    // Starts from the defaults, so the refused value is expected to be at its default without each
    // case having to say so.
    StationSettings expected;
    expected.channel = 7;
    c.kept(expected);
    EXPECT_EQ(load.settings, expected);
    // The whole list is compared, so a second report of the same mistake would fail too.
    EXPECT_EQ(load.problems, std::vector<StationProblem>{c.problem});
  }
}

TEST(StationSettings, ProblemsComeInTheFilesOrder) {
  const StationLoad load = LoadStation(
      ReadText("[window]\nchannel = 0\n[link]\nbaud = 1\nnonsense\n[limits]\n1 = 2,3\n"));
  const std::vector<StationProblem> expected = {
      {2, "window.channel", "must be 1 to 60"},
      {4, "link.baud", "must be 9600, 19200 or 38400"},
      {5, "", "not a key = value line"},
      {7, "limits.1", "the upper limit is below the lower one"},
  };
  EXPECT_EQ(load.problems, expected);
  EXPECT_EQ(load.settings, StationSettings{});
}

TEST_F(StationSettingsTest, AnUnreadableOrGarbageFileGivesTheDefaults) {
  fs::create_directory(dir_ / "folder.ini");
  const StationLoad folder = LoadStation(ReadSettingsFile(dir_ / "folder.ini"));
  EXPECT_EQ(folder.settings, StationSettings{});
  EXPECT_EQ(folder.problems, (std::vector<StationProblem>{{0, "", "not a regular file"}}));

  std::string garbage;
  // 7919 is odd, so each run of 256 steps gives every byte value once, NUL and line break
  // included. The bytes are the same on every run, so a failure can be repeated.
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 7919) % 256);
  // The line break in front ends the last garbage line, so that [record] stands on a line of its
  // own and can be read.
  std::ofstream(dir_ / "garbage.ini", std::ios::binary) << garbage << "\n[record]\nfolder = /x\n";
  const StationLoad read = LoadStation(ReadSettingsFile(dir_ / "garbage.ini"));
  StationSettings expected;
  expected.recordFolder = "/x";
  EXPECT_EQ(read.settings, expected);
  EXPECT_FALSE(read.problems.empty());
  // The file itself could be read, so each problem must point to a line, unlike the folder above.
  for (const StationProblem& p : read.problems) EXPECT_GT(p.line, 0);
}

// Saving must refuse whatever loading would not give back, and must name the key at fault.
TEST_F(StationSettingsTest, SettingsThatWouldNotComeBackAreNotSaved) {
  struct Case {
    std::function<void(StationSettings&)> change;
    const char* error;
  };
  // The first three texts hold characters that a line of the file cannot carry; the line break in
  // the port would otherwise add a baud line of its own. The other values are ones the loader
  // refuses, so they would come back as defaults. The length 4 keeps the NUL and the letter after
  // it in the string.
  const Case cases[] = {
      {[](StationSettings& s) { s.port = "COM1\nbaud = 9600"; },
       "settings not saved: link.port cannot be kept"},
      {[](StationSettings& s) { s.recordFolder = std::string("/a\0b", 4); },
       "settings not saved: record.folder cannot be kept"},
      {[](StationSettings& s) { s.mqttTopic = "a\rb"; },
       "settings not saved: mqtt.topic cannot be kept"},
      {[](StationSettings& s) { s.baud = 115200; }, "settings not saved: link.baud cannot be kept"},
      {[](StationSettings& s) { s.parity = 3; }, "settings not saved: link.parity cannot be kept"},
      {[](StationSettings& s) { s.address = 0; },
       "settings not saved: link.address cannot be kept"},
      {[](StationSettings& s) { s.channel = 0; },
       "settings not saved: window.channel cannot be kept"},
      {[](StationSettings& s) { s.recordIntervalMs = 0; },
       "settings not saved: record.interval_ms cannot be kept"},
      {[](StationSettings& s) {
         s.limits[59] = {0.1f, 0.2f};
       },
       "settings not saved: limits.60 cannot be kept"},
  };
  const fs::path path = dir_ / "tarvix.ini";
  // A good file is saved first, so that each refused save can be shown to leave it byte for byte
  // as it was.
  ASSERT_EQ(SaveStation(path, StationSettings{}), "");
  const std::string before = Contents(path);
  for (const Case& c : cases) {
    // A fresh copy for each case, so that only the one change can be the reason for the refusal.
    StationSettings s;
    c.change(s);
    EXPECT_EQ(SaveStation(path, s), c.error);
    EXPECT_EQ(Contents(path), before);
  }
}

TEST_F(StationSettingsTest, AFolderThatCannotBeWrittenSaysSo) {
  std::ofstream(dir_ / "Tarvix") << "a file where the folder would be";
  const std::string error = SaveStation(dir_ / "Tarvix" / "tarvix.ini", Changed());
  // Only the start of the message is fixed, with the folder named in it; what follows the colon is
  // left open.
  EXPECT_EQ(error.rfind("cannot make the folder " + PathText(dir_ / "Tarvix") + ": ", 0), 0u)
      << error;
  EXPECT_EQ(Contents(dir_ / "Tarvix"), "a file where the folder would be");
}

#ifndef _WIN32
TEST_F(StationSettingsTest, TwoProfilesKeepTheirOwnSettings) {
  // Must be set before the first SettingsPath call, which looks here for the folder. The path has
  // to be absolute, since a relative one is passed over for the home folder.
  tarvix::testing::ScopedEnv config("XDG_CONFIG_HOME", dir_.c_str());
  StationSettings first = Changed();
  StationSettings second;
  second.port = "/dev/ttyUSB1";
  second.address = 12;
  second.limits[9] = {0.05f, -0.05f};
  // Both are saved before either is read, so if the two names led to one file, the first would
  // come back with the second's values.
  ASSERT_EQ(SaveStation(SettingsPath("line1"), first), "");
  ASSERT_EQ(SaveStation(SettingsPath("line2"), second), "");
  EXPECT_EQ(LoadStation(ReadSettingsFile(SettingsPath("line1"))).settings, first);
  EXPECT_EQ(LoadStation(ReadSettingsFile(SettingsPath("line2"))).settings, second);
  EXPECT_FALSE(fs::exists(SettingsPath()));  // the station without a profile is untouched
  EXPECT_EQ(SettingsPath("line2"), dir_ / "Tarvix" / "tarvix-line2.ini");
}
#endif

}  // namespace
}  // namespace tarvix::settings
