// The Win32 front end's platform pieces, on real windows under a display: the dialogs built
// from the templates of res/, the trend chart's drawing, the COM port list from the registry,
// the message box and the command line.
#include "hub/windows_api.h"
// After <windows.h>, which they need.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "res/templates.h"
#include "win32/command_line.h"
#include "win32/dialog_template.h"
#include "win32/message_box.h"
#include "win32/serial_ports.h"
#include "win32/trend_chart.h"
#include "win32/wide_text.h"
#include "win32_test_support.h"

namespace tarvix::win32 {
namespace {

INT_PTR CALLBACK PlainDialog(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG;
}

// A child dialog (a page) gets a top-level window to live in.
struct CreatedDialog {
  explicit CreatedDialog(const res::DialogTemplate& dialog) : buffer(dialog) {
    if (dialog.style & res::kChild) {
      host = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    }
    window =
        CreateDialogIndirectParamW(GetModuleHandleW(nullptr), buffer.Get(), host, PlainDialog, 0);
  }
  ~CreatedDialog() {
    if (window) DestroyWindow(window);
    if (host) DestroyWindow(host);
  }
  DialogTemplateBuffer buffer;
  HWND host = nullptr;
  HWND window = nullptr;
};

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

std::wstring ExpectedClass(res::ControlKind kind) {
  switch (kind) {
    case res::ControlKind::kPushButton:
    case res::ControlKind::kDefPushButton:
    case res::ControlKind::kGroupBox:
      return L"Button";
    case res::ControlKind::kEdit:
      return L"Edit";
    case res::ControlKind::kComboBox:
      return L"ComboBox";
    case res::ControlKind::kStatic:
    case res::ControlKind::kStatusLine:
    case res::ControlKind::kPicture:
    case res::ControlKind::kIcon:
      return L"Static";
    case res::ControlKind::kTabControl:
      return WC_TABCONTROLW;
    case res::ControlKind::kCustom:
      return kChartClass;
  }
  return {};
}

class TemplateTest : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(RegisterTrendChartClass(GetModuleHandleW(nullptr))); }
};

TEST_P(TemplateTest, BuildsEveryControlWhereTheTemplatePutsIt) {
  const res::DialogTemplate& dialog = *res::FindDialogTemplate(GetParam());
  CreatedDialog created(dialog);
  ASSERT_NE(created.window, nullptr) << GetLastError();
  EXPECT_EQ(WindowText(created.window), Widen(res::Text(dialog.caption)));
  const LONG style = GetWindowLongW(created.window, GWL_STYLE);
  EXPECT_EQ((style & WS_CHILD) != 0, (dialog.style & res::kChild) != 0);
  EXPECT_EQ((style & WS_THICKFRAME) != 0, (dialog.style & res::kResizable) != 0);
  EXPECT_EQ((style & WS_SYSMENU) != 0, (dialog.style & res::kSystemMenu) != 0);
  EXPECT_EQ((GetWindowLongW(created.window, GWL_EXSTYLE) & WS_EX_APPWINDOW) != 0,
            (dialog.style & res::kAppWindow) != 0);

  RECT size{0, 0, dialog.width, dialog.height};
  MapDialogRect(created.window, &size);
  RECT client;
  GetClientRect(created.window, &client);
  EXPECT_EQ(client.right, size.right);
  EXPECT_EQ(client.bottom, size.bottom);

  // The children in template order, which is also the tab order.
  HWND child = GetWindow(created.window, GW_CHILD);
  for (const res::ControlTemplate& control : dialog.controls) {
    SCOPED_TRACE(Narrow(Widen(res::Text(control.text))) + " id " + std::to_string(control.id));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetDlgCtrlID(child), control.id);
    EXPECT_EQ(ClassOf(child), ExpectedClass(control.kind));
    const LONG childStyle = GetWindowLongW(child, GWL_STYLE);
    EXPECT_EQ((childStyle & WS_DISABLED) != 0, (control.style & res::kDisabled) != 0);
    EXPECT_EQ((childStyle & WS_VISIBLE) != 0, (control.style & res::kHidden) == 0);
    EXPECT_EQ((childStyle & WS_TABSTOP) != 0, (control.style & res::kTabStop) != 0);
    if (control.kind == res::ControlKind::kEdit) {
      // The dialog manager draws a bordered edit with the sunken client edge.
      EXPECT_NE(GetWindowLongW(child, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
      EXPECT_NE(childStyle & ES_AUTOHSCROLL, 0);
    }
    if (control.kind != res::ControlKind::kPicture && control.kind != res::ControlKind::kIcon) {
      EXPECT_EQ(WindowText(child), Widen(res::Text(control.text)));
    }
    // Origin and size are converted each on its own, as the dialog manager does.
    RECT expected{control.x, control.y, control.width, control.height};
    MapDialogRect(created.window, &expected);
    expected.right += expected.left;
    expected.bottom += expected.top;
    RECT actual;
    GetWindowRect(child, &actual);
    MapWindowPoints(nullptr, created.window, reinterpret_cast<POINT*>(&actual), 2);
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    // A picture or icon takes its image's size, a closed combo box one line's height.
    if (control.kind != res::ControlKind::kPicture && control.kind != res::ControlKind::kIcon) {
      EXPECT_EQ(actual.right, expected.right);
      if (control.kind != res::ControlKind::kComboBox) {
        EXPECT_EQ(actual.bottom, expected.bottom);
      }
    }
    child = GetWindow(child, GW_HWNDNEXT);
  }
  EXPECT_EQ(child, nullptr) << "a control the template does not have";
}

INSTANTIATE_TEST_SUITE_P(Templates, TemplateTest,
                         ::testing::Values(100, 102, 132, 133, 134, 135, 136, 137),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Template" + std::to_string(info.param);
                         });

TEST_F(TemplateTest, PictureAndIconComeFromTheExecutable) {
  CreatedDialog main(*res::FindDialogTemplate(res::kMainTemplate));
  HWND picture = GetWindow(GetDlgItem(main.window, res::kPrecisionBox), GW_HWNDNEXT);
  ASSERT_NE(picture, nullptr);
  const auto bitmap =
      reinterpret_cast<HBITMAP>(SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0));
  ASSERT_NE(bitmap, nullptr);
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  EXPECT_EQ(info.bmWidth, 111);
  EXPECT_EQ(info.bmHeight, 112);

  CreatedDialog about(*res::FindDialogTemplate(res::kAboutTemplate));
  HWND icon = GetWindow(about.window, GW_CHILD);
  EXPECT_NE(SendMessageW(icon, STM_GETICON, 0, 0), 0);
  EXPECT_NE(GetWindowLongW(GetDlgItem(about.window, IDOK), GWL_STYLE) & BS_DEFPUSHBUTTON, 0);
}

TEST(DialogTemplateBuffer, ExtraControlsFollowInATallerWindow) {
  const res::DialogTemplate& dialog = *res::FindDialogTemplate(res::kMainTemplate);
  const res::ControlTemplate extra[] = {
      {4242, res::ControlKind::kStatic, "状态", 7, 236, 611, 10, res::kNoStyle}};
  ASSERT_TRUE(RegisterTrendChartClass(GetModuleHandleW(nullptr)));
  DialogTemplateBuffer buffer(dialog, extra, 12);
  HWND window =
      CreateDialogIndirectParamW(GetModuleHandleW(nullptr), buffer.Get(), nullptr, PlainDialog, 0);
  ASSERT_NE(window, nullptr);
  RECT size{0, 0, dialog.width, dialog.height + 12};
  MapDialogRect(window, &size);
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.bottom, size.bottom);
  EXPECT_EQ(WindowText(GetDlgItem(window, 4242)), L"状态");
  DestroyWindow(window);
}

// --- The manifest, linked into the tests as into the program ---

// An export of a system library, found at run time.
void* Function(HMODULE module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(module, name));
}

TEST(Manifest, AsksForCommonControlsSixAndPerMonitorDpiAwareness) {
  // The program's own manifest asks for the common controls 6 and the invoker's rights (wine
  // has one comctl32 for both versions, so the loaded library cannot tell).
  const HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr);
  const auto* data = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
  const std::string manifest(data, SizeofResource(nullptr, found));
  for (const char* part : {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                           "level=\"asInvoker\"", "PerMonitorV2"}) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
  // And Windows took the awareness from it.
  const HMODULE user = GetModuleHandleW(L"user32.dll");
  using GetContext = DPI_AWARENESS_CONTEXT(WINAPI*)();
  using GetAwareness = DPI_AWARENESS(WINAPI*)(DPI_AWARENESS_CONTEXT);
  const auto context = reinterpret_cast<GetContext>(Function(user, "GetThreadDpiAwarenessContext"));
  const auto awareness =
      reinterpret_cast<GetAwareness>(Function(user, "GetAwarenessFromDpiAwarenessContext"));
  if (context == nullptr || awareness == nullptr) GTEST_SKIP() << "Windows before 10 1607";
  EXPECT_EQ(awareness(context()), DPI_AWARENESS_PER_MONITOR_AWARE);
}

// --- The trend chart ---

class TrendChartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RegisterTrendChartClass(GetModuleHandleW(nullptr)));
    chart_ = CreateWindowExW(0, kChartClass, L"", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight,
                             nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(chart_, nullptr);
  }
  void TearDown() override { DestroyWindow(chart_); }

  // The `count` newest slots, at x = count - 1 down to 0, all at y.
  static dialog::TrendPoints Flat(double y, int count = dialog::kTrendPoints) {
    dialog::TrendPoints points;
    for (int i = 0; i < count; ++i) points.push_back({count - 1.0 - i, y});
    return points;
  }
  // The rows of column x where the line is: black, and not black without points (the frame,
  // ticks and labels).
  std::vector<int> LineRows(const Picture& picture, int x) {
    std::vector<int> rows;
    for (int y = 0; y < picture.height; ++y) {
      if (picture.At(x, y) == RGB(0, 0, 0) && axes_.At(x, y) != RGB(0, 0, 0)) rows.push_back(y);
    }
    return rows;
  }
  void SetUpAxes() {
    SetupTrendChart(chart_, dialog::ChartStyle{});
    axes_ = Picture::OfClient(chart_);
  }

  static constexpr int kWidth = 400;
  static constexpr int kHeight = 200;
  HWND chart_ = nullptr;
  Picture axes_;
};

TEST_F(TrendChartTest, FlatLineIsFiveBlackPixelsThickAcrossThePlot) {
  SetUpAxes();
  ShowTrendPoints(chart_, Flat(0.0));
  const Picture picture = Picture::OfClient(chart_);
  // Across the middle of the plot the line is a run of 5 black rows, the same everywhere.
  std::vector<int> reference;
  for (int x = kWidth / 4; x <= 3 * kWidth / 4; x += 10) {
    std::vector<int> rows = LineRows(picture, x);
    ASSERT_EQ(rows.size(), 5u) << x;
    EXPECT_EQ(rows.back() - rows.front(), 4) << x;
    if (reference.empty()) reference = rows;
    EXPECT_EQ(rows, reference) << x;
  }
  // Between the frame's top and bottom, near the middle.
  const int centre = (reference.front() + reference.back()) / 2;
  EXPECT_NEAR(centre, kHeight / 2, kHeight / 8);
}

TEST_F(TrendChartTest, NewestSampleSitsAtTheLeftAndOffRangeValuesAreCut) {
  SetUpAxes();
  ShowTrendPoints(chart_, Flat(0.0));
  const Picture flat = Picture::OfClient(chart_);
  const std::vector<int> zeroRows = LineRows(flat, kWidth / 2);
  ASSERT_FALSE(zeroRows.empty());

  struct Case {
    double newest;
    bool above;  // the newest sample's column lies above the zero line
  };
  for (const Case c : {Case{20.0, true}, Case{-20.0, false}, Case{1000.0, true}}) {
    SCOPED_TRACE(c.newest);
    dialog::TrendPoints points = Flat(0.0);
    points.back().y = c.newest;  // slot 49: x = 0
    ShowTrendPoints(chart_, points);
    const Picture picture = Picture::OfClient(chart_);
    // The far end (x = 49, the right) stays on the zero line.
    EXPECT_EQ(LineRows(picture, kWidth * 3 / 4), LineRows(flat, kWidth * 3 / 4));
    // Somewhere on the left there is black away from the zero line, on the right side of it.
    bool moved = false;
    for (int x = 0; x < kWidth / 4 && !moved; ++x) {
      for (int y : LineRows(picture, x)) {
        if (c.above ? y < zeroRows.front() - 10 : y > zeroRows.back() + 10) moved = true;
      }
    }
    EXPECT_TRUE(moved);
    // A value far off the axis is cut at the plot's edge: the top rows stay white.
    for (int y = 0; y < 3; ++y) EXPECT_NE(picture.At(kWidth / 8, y), RGB(0, 0, 0));
  }
}

// Only the readings since the last reset are drawn: the slots none has filled stay blank,
// with no line at 0 standing for them.
TEST_F(TrendChartTest, OnlyTheSlotsReadAreDrawn) {
  SetUpAxes();
  ShowTrendPoints(chart_, Flat(0.0));
  const std::vector<int> zeroRows = LineRows(Picture::OfClient(chart_), kWidth / 2);
  ASSERT_EQ(zeroRows.size(), 5u);
  struct Case {
    int count;
    int blankFrom;  // the first column, from the left, that no line may reach
  };
  // x = 0 sits near the left edge; 25 slots reach about half way, none not at all.
  for (const Case c : {Case{0, 0}, Case{25, kWidth * 5 / 8}}) {
    SCOPED_TRACE(c.count);
    ShowTrendPoints(chart_, Flat(0.0, c.count));
    const Picture picture = Picture::OfClient(chart_);
    if (c.count > 0) {
      EXPECT_EQ(LineRows(picture, kWidth / 4), zeroRows);
    }
    for (int x = c.blankFrom; x < kWidth * 7 / 8; x += 5) {
      EXPECT_TRUE(LineRows(picture, x).empty()) << x;
    }
  }
}

TEST_F(TrendChartTest, PaintShowsTheSamePicture) {
  SetUpAxes();
  ShowTrendPoints(chart_, Flat(5.0));
  UpdateWindow(chart_);
  const Picture printed = Picture::OfClient(chart_);
  const Picture painted = Picture::OfScreen(chart_);
  EXPECT_EQ(LineRows(printed, kWidth / 2).size(), 5u);
  EXPECT_EQ(painted.pixels, printed.pixels);
}

// A fitted style draws a dashed red line across the plot at each limit, in order, and a
// title above the plot; the style of the start gives back exactly the chart of the start.
TEST_F(TrendChartTest, LimitLinesAndTitleComeAndGoWithTheStyle) {
  SetUpAxes();
  dialog::ChartStyle fitted;
  fitted.yMin = 0.036;
  fitted.yMax = 0.064;
  fitted.yTick = 0.005;
  fitted.yDecimals = 3;
  fitted.lineWidth = 2;
  fitted.limitLines = {0.06, 0.04};
  fitted.title = "通道 7 (mm)";
  SetupTrendChart(chart_, fitted);
  const Picture picture = Picture::OfClient(chart_);
  const COLORREF red = RGB(0xB0, 0x00, 0x00);
  // The rows holding red pixels, and how far across each one reaches.
  std::vector<int> rows;
  for (int y = 0; y < picture.height; ++y) {
    int count = 0;
    for (int x = 0; x < picture.width; ++x) count += picture.At(x, y) == red ? 1 : 0;
    if (count > 0) {
      rows.push_back(y);
      // Dashed, but across most of the plot.
      EXPECT_GT(count, kWidth / 4) << y;
    }
  }
  ASSERT_EQ(rows.size(), 2u);
  // 0.06 above 0.04, with 0.05 half way between them in the middle of the plot.
  EXPECT_GT(rows[1] - rows[0], kHeight / 3);
  // The title: dark pixels in the top rows where the bare chart has none.
  bool titled = false;
  for (int y = 0; y < 10 && !titled; ++y) {
    for (int x = kWidth / 3; x < 2 * kWidth / 3 && !titled; ++x) {
      titled = picture.At(x, y) == RGB(0, 0, 0) && axes_.At(x, y) != RGB(0, 0, 0);
    }
  }
  EXPECT_TRUE(titled);

  // The points stay through a restyle; the style of the start is the picture of the start.
  ShowTrendPoints(chart_, Flat(0.05));
  SetupTrendChart(chart_, dialog::ChartStyle{});
  ShowTrendPoints(chart_, {});
  EXPECT_EQ(Picture::OfClient(chart_).pixels, axes_.pixels);
}

// --- The COM port list ---

struct PortCase {
  const char* name;
  std::vector<std::pair<std::wstring, std::wstring>> values;  // value name, data
  std::vector<std::string> expected;
};

void PrintTo(const PortCase& c, std::ostream* os) {
  *os << c.name;
}

class SerialPortListTest : public ::testing::TestWithParam<PortCase> {
 protected:
  void SetUp() override {
    path_ = L"Software\\TarvixTest\\SerialComm" + std::to_wstring(GetCurrentProcessId());
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str()); }
  std::wstring path_;
};

TEST_P(SerialPortListTest, ReadsTheDeviceNamesUntilOneDoesNotFit) {
  const PortCase& c = GetParam();
  if (!c.values.empty() || std::string(c.name) == "EmptyKey") {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    for (const auto& [name, data] : c.values) {
      RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                     static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
  }
  EXPECT_EQ(ListSerialPorts(HKEY_CURRENT_USER, path_.c_str()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SerialPortListTest,
    ::testing::Values(
        PortCase{"NoKey", {}, {}}, PortCase{"EmptyKey", {}, {}},
        PortCase{"ThreePorts",
                 {{L"\\Device\\Serial0", L"COM3"},
                  {L"\\Device\\Serial1", L"COM12"},
                  {L"\\Device\\VCP0", L"COM5"}},
                 {"COM3", "COM12", "COM5"}},
        PortCase{"NineCharactersFit",
                 {{L"\\Device\\A", L"COM123456"}, {L"\\Device\\B", L"COM4"}},
                 {"COM123456", "COM4"}},
        PortCase{
            "TenCharactersEndTheList",
            {{L"\\Device\\A", L"COM3"}, {L"\\Device\\B", L"COM1234567"}, {L"\\Device\\C", L"COM4"}},
            {"COM3"}},
        PortCase{
            "EmptyDataIsSkipped", {{L"\\Device\\A", L""}, {L"\\Device\\B", L"COM7"}}, {"COM7"}}),
    [](const ::testing::TestParamInfo<PortCase>& info) { return info.param.name; });

// --- The message box ---

TEST(MessageBoxTest, OkOnlyNoIconInTheSystemLanguage) {
  struct Case {
    const char* text;
    const char* caption;
    const wchar_t* shownCaption;
  };
  for (const Case c :
       {Case{"编号1~60", "", L"Tarvix"}, Case{"连接失败", "连接提示", L"连接提示"}}) {
    SCOPED_TRACE(c.text);
    const DialogSeen seen = WatchNextDialog([&] {
      EXPECT_EQ(ShowMessageBox(nullptr, {c.text, c.caption, MB_OK}), IDOK);
    });
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.caption, c.shownCaption);
    EXPECT_EQ(seen.text, Widen(c.text));
    EXPECT_EQ(seen.buttons, std::vector<std::wstring>{ExpectedOkText()});
    EXPECT_FALSE(seen.icon);
  }
}

TEST(MessageBoxTest, HookTakesTheMessageInsteadOfTheBox) {
  std::vector<MessageRequest> seen;
  const MessageHook previous = SetMessageHook([&seen](const MessageRequest& request) {
    seen.push_back(request);
    return IDYES;
  });
  EXPECT_EQ(ShowMessageBox(nullptr, {"记录中，确定退出？", "", MB_YESNO}), IDYES);
  SetMessageHook(previous);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, "记录中，确定退出？");
  EXPECT_EQ(seen[0].type, static_cast<UINT>(MB_YESNO));
}

// --- The command line ---

struct CommandLineCase {
  const char* name;
  std::vector<std::wstring> args;
  bool valid;
  std::string port;
  bool connect;
  std::wstring screenshot;
  int after;
  std::optional<settings::Language> language = {};
};

void PrintTo(const CommandLineCase& c, std::ostream* os) {
  *os << c.name;
}

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, ReadsTheOptionsOrNamesTheFault) {
  const CommandLineCase& c = GetParam();
  std::string error;
  const auto line = ParseCommandLine(c.args, &error);
  ASSERT_EQ(line.has_value(), c.valid) << error;
  if (!line) {
    EXPECT_FALSE(error.empty());
    return;
  }
  EXPECT_EQ(line->port, c.port);
  EXPECT_EQ(line->connect, c.connect);
  EXPECT_EQ(line->screenshot, c.screenshot);
  EXPECT_EQ(line->after.count(), c.after);
  EXPECT_EQ(line->language, c.language);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"None", {}, true, "", false, L"", 0},
        CommandLineCase{
            "PortAndConnect", {L"--port", L"COM5", L"--connect"}, true, "COM5", true, L"", 0},
        CommandLineCase{"Screenshot",
                        {L"--screenshot", L"C:\\shot.png", L"--after", L"4000"},
                        true,
                        "",
                        false,
                        L"C:\\shot.png",
                        4000},
        CommandLineCase{"ChinesePortName", {L"--port", L"串口"}, true, "串口", false, L"", 0},
        CommandLineCase{
            "ProfileOutOfItsFolder", {L"--profile", L"..\\x"}, false, "", false, L"", 0},
        CommandLineCase{"ProfileWithoutName", {L"--profile"}, false, "", false, L"", 0},
        CommandLineCase{"PortWithoutValue", {L"--port"}, false, "", false, L"", 0},
        CommandLineCase{"LimitsWithoutFile", {L"--limits"}, false, "", false, L"", 0},
        CommandLineCase{"AfterNotANumber",
                        {L"--screenshot", L"a.png", L"--after", L"soon"},
                        false,
                        "",
                        false,
                        L"",
                        0},
        CommandLineCase{"AfterNegative",
                        {L"--screenshot", L"a.png", L"--after", L"-5"},
                        false,
                        "",
                        false,
                        L"",
                        0},
        CommandLineCase{"DemoNeedsAPseudoTerminal", {L"--demo"}, false, "", false, L"", 0},
        CommandLineCase{"Unknown", {L"--verbose"}, false, "", false, L"", 0},
        CommandLineCase{
            "English", {L"--lang", L"en"}, true, "", false, L"", 0, settings::Language::kEnglish},
        CommandLineCase{
            "Chinese", {L"--lang", L"zh"}, true, "", false, L"", 0, settings::Language::kChinese},
        CommandLineCase{"LanguageUnknown", {L"--lang", L"fr"}, false, "", false, L"", 0},
        CommandLineCase{"LanguageWithoutName", {L"--lang"}, false, "", false, L"", 0}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

TEST(CommandLineFlagsTest, DefaultsAndProfile) {
  std::string error;
  const auto line = ParseCommandLine(
      {L"--profile", L"line-2_b", L"--defaults", L"--limits", L"C:\\上下限.csv"}, &error);
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(line->profile, "line-2_b");
  EXPECT_TRUE(line->defaults);
  EXPECT_EQ(line->limits, L"C:\\上下限.csv");
  const auto none = ParseCommandLine({}, &error);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->profile.empty());
  EXPECT_FALSE(none->defaults);
  EXPECT_TRUE(none->limits.empty());
}

// The broker's flags, read as the tool reads them and refused where it refuses them; this build
// has no TLS.
TEST(CommandLineFlagsTest, BrokerFlags) {
  struct Case {
    std::vector<std::wstring> args;
    publish::BrokerFlags flags;
    std::string error;  // a part of the message; empty: valid
  };
  const Case cases[] = {
      {{L"--mqtt", L"broker.plant", L"--topic", L"线3/站1", L"--mqtt-user", L"op"},
       {"broker.plant", "线3/站1", "op", ""},
       ""},
      {{L"--mqtt", L"[fd00::5]:8883"}, {"[fd00::5]:8883", "", "", ""}, ""},
      {{L"--mqtt", L"broker:0"}, {}, "--mqtt: the broker's port must be 1 to 65535"},
      {{L"--mqtt", L"broker", L"--topic", L"a/#"}, {}, "--topic: a topic prefix may not"},
      {{L"--topic", L"a"}, {}, "need --mqtt"},
      {{L"--mqtt"}, {}, "--mqtt needs a value"},
      {{L"--mqtt", L"broker", L"--mqtt-ca", L"C:\\ca.pem"}, {}, "TLS is not available"},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto line = ParseCommandLine(c.args, &error);
    if (c.error.empty()) {
      ASSERT_TRUE(line) << error;
      EXPECT_EQ(line->broker, c.flags);
    } else {
      EXPECT_FALSE(line);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace tarvix::win32
