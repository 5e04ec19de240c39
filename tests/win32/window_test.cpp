// The real Win32 window, driven by control id as an operator drives it: texts set and read
// back, buttons clicked (BM_CLICK), list choices, tabs clicked, keys through the dialog's own
// message handling; message boxes through the one seam. The connected cases need a simulated
// hub on a COM port: TARVIX_TEST_PORT names it (`./tarvix.sh test --windows` maps COM5 to
// `tarvix-hubsim --pace`); without it they are skipped.
#include "hub/windows_api.h"
// After <windows.h>, which it needs.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "busiest_status.h"
#include "dialog/status_line.h"
#include "gauge/parts_file.h"
#include "hub/frames.h"
#include "res/resource_ids.h"
#include "settings/settings_file.h"
#include "settings/station_settings.h"
#include "win32/main_window.h"
#include "win32/message_box.h"
#include "win32/trend_chart.h"
#include "win32/wide_text.h"
#include "win32_test_support.h"

namespace tarvix::win32 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kMain = res::kMainTemplate;

std::string TestPort() {
  const char* port = std::getenv("TARVIX_TEST_PORT");
  return port != nullptr ? port : "";
}

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    ASSERT_TRUE(RegisterTrendChartClass(GetModuleHandleW(nullptr)));
  }

  void SetUp() override {
    previousHook_ = SetMessageHook([this](const MessageRequest& request) {
      messages_.push_back(request);
      return request.type == MB_YESNO ? (answerYes_ ? IDYES : IDNO) : IDOK;
    });
    Open({});
  }
  void TearDown() override {
    window_.reset();
    SetMessageHook(previousHook_);
    if (!recordDir_.empty()) std::filesystem::remove_all(recordDir_);
    if (!settingsFile_.empty()) std::filesystem::remove(settingsFile_);
  }

  // A window whose kept record folder is `folder`, from a settings file beside it.
  dialog::Options RecordingInto(const std::filesystem::path& folder) {
    settings::StationSettings kept;
    kept.recordFolder = settings::PathText(folder);
    settingsFile_ = folder;
    settingsFile_ += ".ini";
    EXPECT_EQ(settings::SaveStation(settingsFile_, kept), "");
    dialog::Options options;
    options.settingsFile = settingsFile_;
    return options;
  }

  void Open(dialog::Options options) {
    options.settle = 0ms;  // a pseudo-terminal's line needs no settling
    window_ = std::make_unique<MainWindow>(GetModuleHandleW(nullptr), options);
    ASSERT_TRUE(window_->Create());
    Pump();
  }

  // Handles the messages that are there, then waits for more until `done` or the time-out.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      Pump();
      if (done()) return true;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= 0ms) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
    }
  }
  void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) window_->Dispatch(message);
  }

  HWND Control(int id, int dialog = kMain) { return window_->Control({dialog, id}); }
  std::wstring Text(int id, int dialog = kMain) { return WindowText(Control(id, dialog)); }
  void Type(int id, const std::wstring& text) { SetWindowTextW(Control(id), text.c_str()); }
  void Click(int id, int dialog = kMain) {
    messages_.clear();
    SendMessageW(Control(id, dialog), BM_CLICK, 0, 0);
  }
  // A choice from the list, as the arrow keys make it: the box tells the window.
  void Choose(int id, int index) {
    const HWND box = Control(id);
    SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(window_->Window(), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(box));
  }
  // A mouse click on tab k.
  void ClickTab(int k) {
    const HWND tabs = Control(res::kTabControl);
    RECT item;
    SendMessageW(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(&item));
    const LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    SendMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(tabs, WM_LBUTTONUP, 0, at);
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const MessageRequest& message : messages_) texts.push_back(message.text);
    return texts;
  }
  std::vector<std::wstring> Entries(int id) {
    std::vector<std::wstring> entries;
    const HWND box = Control(id);
    const auto count = static_cast<int>(SendMessageW(box, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      wchar_t text[64] = {};
      SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      entries.emplace_back(text);
    }
    return entries;
  }
  // Runs `inside` from within the modal loop that `open` starts: a thread timer's first tick
  // there, once the dialog is up.
  static void InsideModal(const std::function<void()>& open, const std::function<void()>& inside) {
    static const std::function<void()>* pending = nullptr;
    pending = &inside;
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
      KillTimer(nullptr, id);
      const std::function<void()>* run = std::exchange(pending, nullptr);
      if (run != nullptr) (*run)();
    });
    open();
    KillTimer(nullptr, timer);
    pending = nullptr;
  }
  int Selection(int id) { return static_cast<int>(SendMessageW(Control(id), CB_GETCURSEL, 0, 0)); }
  bool Shown(int page) { return IsWindowVisible(window_->PageWindow(page)) != FALSE; }

  // Connects through the test port, typed into the port box, and waits for the first values.
  // Skips the test without a test port: call through CONNECT_OR_RETURN.
  void Connect() {
    if (TestPort().empty()) GTEST_SKIP() << "TARVIX_TEST_PORT names no simulated hub";
    Type(res::kPortBox, Widen(TestPort()));
    Click(res::kConnectButton);
    ASSERT_EQ(Texts(), std::vector<std::string>{"串口连接成功，开始读取"});
    EXPECT_EQ(messages_[0].caption, "连接提示");
    ASSERT_TRUE(PumpUntil([this] { return !Text(res::kLargeDisplay).empty(); }));
  }
  uint64_t Polls() { return window_->Logic().State().LatestReadings().polls; }
  bool PollsGoOn() {
    const uint64_t before = Polls();
    return PumpUntil([&] { return Polls() >= before + 3; });
  }

  std::unique_ptr<MainWindow> window_;
  std::vector<MessageRequest> messages_;
  bool answerYes_ = true;
  MessageHook previousHook_;
  std::filesystem::path recordDir_;
  std::filesystem::path settingsFile_;
};

#define CONNECT_OR_RETURN()                       \
  do {                                            \
    Connect();                                    \
    if (IsSkipped() || HasFatalFailure()) return; \
  } while (false)

// ---- start-up ----

struct TextCase {
  int id;
  const wchar_t* text;
};

TEST_F(WindowTest, StartUpTexts) {
  for (const TextCase c :
       {TextCase{1003, L"连接"}, TextCase{1017, L"记录"}, TextCase{1011, L"切换显示"},
        TextCase{1013, L"设置上下限"}, TextCase{1015, L"设置记录间隔"}, TextCase{1021, L"改校验位"},
        TextCase{1023, L"改波特率"}, TextCase{1022, L"改地址"}, TextCase{1002, L""},
        TextCase{1010, L"1"}, TextCase{1016, L"200"}, TextCase{1014, L"0.000"},
        TextCase{1012, L"0.000"}, TextCase{1018, L"128"}, TextCase{1020, L"128"}}) {
    EXPECT_EQ(Text(c.id), c.text) << "control " << c.id;
  }
}

struct ListCase {
  int id;
  std::vector<std::wstring> entries;
  int selected;
};

TEST_F(WindowTest, StartUpListsInOrder) {
  const std::vector<std::wstring> bauds = {L"9600", L"19200", L"38400"};
  const std::vector<std::wstring> parities = {L"None,2停止位", L"Odd,1停止位", L"Even,1停止位"};
  for (const ListCase& c : {ListCase{1007, bauds, 2}, ListCase{1009, bauds, 2},
                            ListCase{1006, parities, 0}, ListCase{1019, parities, 0},
                            // Sorted, and "千" before "万" under the Chinese collation,
                            // whatever the user's locale.
                            ListCase{1024, {L"千分精度", L"万分精度"}, 0}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(Entries(c.id), c.entries);
    EXPECT_EQ(Selection(c.id), c.selected);
  }
  // The port list as Windows lists the ports, in sorted order, the first one chosen.
  const std::vector<std::wstring> ports = Entries(res::kPortBox);
  for (std::size_t i = 1; i < ports.size(); ++i) {
    EXPECT_NE(CompareStringEx(L"zh-CN", NORM_IGNORECASE, ports[i - 1].c_str(), -1, ports[i].c_str(),
                              -1, nullptr, nullptr, 0),
              CSTR_GREATER_THAN);
  }
  EXPECT_EQ(Selection(res::kPortBox), ports.empty() ? -1 : 0);
}

TEST_F(WindowTest, FrameIconSystemMenuAndLargeFont) {
  const HWND window = window_->Window();
  EXPECT_EQ(WindowText(window), L"光栅接触式位移集线器软件V1.2");
  EXPECT_NE(SendMessageW(window, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(SendMessageW(window, WM_GETICON, ICON_SMALL, 0), 0);
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  EXPECT_FALSE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);

  // The about item comes last, after a separator, as command 16.
  HMENU menu = GetSystemMenu(window, FALSE);
  const int count = GetMenuItemCount(menu);
  ASSERT_GE(count, 2);
  EXPECT_EQ(GetMenuItemID(menu, count - 1), 16u);
  wchar_t item[64] = {};
  GetMenuStringW(menu, count - 1, item, 64, MF_BYPOSITION);
  EXPECT_STREQ(item, L"关于 Tarvix(&A)...");
  EXPECT_EQ(GetMenuState(menu, count - 2, MF_BYPOSITION) & MF_SEPARATOR,
            static_cast<UINT>(MF_SEPARATOR));

  LOGFONTW font{};
  const auto handle = reinterpret_cast<HFONT>(SendMessageW(Control(1002), WM_GETFONT, 0, 0));
  ASSERT_NE(handle, nullptr);
  GetObjectW(handle, sizeof font, &font);
  EXPECT_STREQ(font.lfFaceName, L"Arial");
  EXPECT_EQ(font.lfWeight, 1000);
  HDC dc = GetDC(window);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(window, dc);
  EXPECT_EQ(font.lfHeight, MulDiv(60, dpi, 96));
  EXPECT_EQ(font.lfWidth, MulDiv(20, dpi, 96));
  EXPECT_FALSE(IsWindowEnabled(Control(1002)));
  EXPECT_FALSE(IsWindowEnabled(Control(res::kTrendChart)));
}

TEST_F(WindowTest, BusiestStatusIsDrawnWholeInsideTheWindow) {
  const std::wstring text = Widen(tarvix::testing::BusiestStatusLine());
  const HWND line = Control(res::kStatusLine);
  ASSERT_TRUE(SetWindowTextW(line, text.c_str()));
  RECT client{};
  GetClientRect(window_->Window(), &client);
  RECT place{};
  GetWindowRect(line, &place);
  MapWindowPoints(HWND_DESKTOP, window_->Window(), reinterpret_cast<POINT*>(&place), 2);
  EXPECT_TRUE(place.left >= client.left && place.top >= client.top && place.right <= client.right &&
              place.bottom <= client.bottom)
      << place.left << "," << place.top << " " << place.right << "," << place.bottom << " in "
      << client.right << "," << client.bottom;

  // The static wraps as DrawText does with its font and its width.
  RECT box{};
  GetClientRect(line, &box);
  const auto font = reinterpret_cast<HFONT>(SendMessageW(line, WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  HDC dc = GetDC(line);
  const HGDIOBJ before = SelectObject(dc, font);
  RECT needed = box;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed,
            DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  SelectObject(dc, before);
  ReleaseDC(line, dc);
  EXPECT_LE(needed.right, box.right) << Narrow(text);
  EXPECT_LE(needed.bottom, box.bottom)
      << needed.bottom << " in " << box.bottom << ": " << Narrow(text);
}

TEST_F(WindowTest, SixTabsEachShowingExactlyItsPageBelowTheTabs) {
  const HWND tabs = Control(res::kTabControl);
  ASSERT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), kPageCount);
  RECT client;
  GetClientRect(tabs, &client);
  HDC dc = GetDC(tabs);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(tabs, dc);
  for (int k = 0; k < kPageCount; ++k) {
    SCOPED_TRACE(k);
    wchar_t text[8] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 8;
    SendMessageW(tabs, TCM_GETITEMW, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(std::wstring(text), std::to_wstring(k + 1));
    RECT page;
    GetWindowRect(window_->PageWindow(k), &page);
    MapWindowPoints(nullptr, tabs, reinterpret_cast<POINT*>(&page), 2);
    EXPECT_EQ(page.left, MulDiv(1, dpi, 96));
    EXPECT_EQ(page.top, MulDiv(20, dpi, 96));
    EXPECT_EQ(page.right, client.right - MulDiv(2, dpi, 96));
    EXPECT_EQ(page.bottom, client.bottom - MulDiv(1, dpi, 96));
    EXPECT_EQ(Shown(k), k == 0);
  }
  for (int k : {3, 5, 0, 4}) {
    ClickTab(k);
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), k);
    for (int other = 0; other < kPageCount; ++other) EXPECT_EQ(Shown(other), other == k) << k;
  }
  EXPECT_EQ(Text(1002, res::kFirstPageTemplate), L"");
}

// Tab never stops on the tab control, which holds the pages' controls: Ctrl+Tab and
// Ctrl+PageDown turn to the next page from any control, with Shift or PageUp back, round the ends.
TEST_F(WindowTest, CtrlTabAndCtrlPageKeysTurnThePages) {
  struct KeyCase {
    UINT key;
    bool shift;
    int page;
  };
  const KeyCase cases[] = {{VK_TAB, false, 1},   {VK_NEXT, false, 2},  {VK_TAB, true, 1},
                           {VK_PRIOR, false, 0}, {VK_PRIOR, false, 5}, {VK_TAB, false, 0}};
  const HWND edit = Control(res::kChannelEdit);
  BYTE keys[256] = {};
  for (const KeyCase& c : cases) {
    keys[VK_CONTROL] = 0x80;
    keys[VK_SHIFT] = c.shift ? 0x80 : 0;
    SetKeyboardState(keys);
    PostMessageW(edit, WM_KEYDOWN, c.key, 0);
    Pump();
    for (int k = 0; k < kPageCount; ++k) EXPECT_EQ(Shown(k), k == c.page) << c.key << " " << k;
    EXPECT_EQ(SendMessageW(Control(res::kTabControl), TCM_GETCURSEL, 0, 0), c.page);
  }
  keys[VK_CONTROL] = keys[VK_SHIFT] = 0;
  SetKeyboardState(keys);
  // Without Ctrl, Tab is the dialog's own: it leaves the page as it is.
  PostMessageW(edit, WM_KEYDOWN, VK_TAB, 0);
  Pump();
  EXPECT_TRUE(Shown(0));
}

TEST_F(WindowTest, SystemMenuItemOpensTheAboutBox) {
  const DialogSeen about =
      WatchNextDialog([this] { SendMessageW(window_->Window(), WM_SYSCOMMAND, 16, 0); });
  ASSERT_TRUE(about.found);
  EXPECT_EQ(about.caption, L"关于 Tarvix");
  EXPECT_EQ(about.text, L"Tarvix，版本 1.0");
  EXPECT_EQ(about.buttons, std::vector<std::wstring>{L"确定"});
  EXPECT_TRUE(about.icon);
  EXPECT_NE(window_->Window(), nullptr);  // the main window goes on
}

// The limits table by control id: cells typed, a bad one refused by name with the table left
// open, then OK applies every edit and the main window's limit boxes follow.
TEST_F(WindowTest, LimitsTableEditsAndAppliesOnOk) {
  constexpr int kTable = res::kLimitsTableTemplate;
  Type(res::kChannelEdit, L"45");
  Click(res::kSwitchButton);
  std::wstring caption, startText;
  int cells = 0;
  std::vector<std::string> refusals;
  bool openAfterRefusal = false;
  InsideModal([this] { Click(res::kLimitsTableButton); },
              [&] {
                const HWND ok = Control(res::kOkCommand, kTable);
                ASSERT_NE(ok, nullptr);
                caption = WindowText(GetParent(ok));
                for (int c = 1; c <= kChannelCount; ++c) {
                  cells += Control(res::kTableUpperBase + c, kTable) != nullptr &&
                           Control(res::kTableLowerBase + c, kTable) != nullptr;
                }
                startText = Text(res::kTableUpperBase + 45, kTable);
                const auto type = [&](int id, const wchar_t* text) {
                  SetWindowTextW(Control(id, kTable), text);
                };
                type(res::kTableUpperBase + 45, L"0.125");
                type(res::kTableLowerBase + 45, L"-0.125");
                type(res::kTableUpperBase + 3, L"2");
                type(res::kTableLowerBase + 3, L"abc");
                Click(res::kOkCommand, kTable);
                refusals = Texts();
                openAfterRefusal = IsWindowVisible(GetParent(ok)) != FALSE;
                type(res::kTableLowerBase + 3, L"1");
                Click(res::kOkCommand, kTable);
              });
  EXPECT_EQ(caption, L"上下限表");
  EXPECT_EQ(cells, kChannelCount);
  EXPECT_EQ(startText, L"0");
  EXPECT_EQ(refusals, std::vector<std::string>{"通道 3 的下限需要是 -500 到 500 之间的数"});
  EXPECT_TRUE(openAfterRefusal);
  EXPECT_EQ(Control(res::kOkCommand, kTable), nullptr);  // closed, its controls gone
  MonitorState& state = window_->Logic().State();
  EXPECT_EQ(state.limits.Channel(44).upper, 0.125f);
  EXPECT_EQ(state.limits.Channel(44).lower, -0.125f);
  EXPECT_EQ(state.limits.Channel(2).upper, 2.0f);
  EXPECT_EQ(state.limits.Channel(2).lower, 1.0f);
  EXPECT_EQ(Text(res::kUpperLimitEdit), L"0.125");
  EXPECT_EQ(Text(res::kLowerLimitEdit), L"-0.125");
}

// Esc (the dialog's Cancel) leaves the limits as they were, whatever the cells held.
TEST_F(WindowTest, LimitsTableCancelChangesNothing) {
  constexpr int kTable = res::kLimitsTableTemplate;
  InsideModal([this] { Click(res::kLimitsTableButton); },
              [&] {
                SetWindowTextW(Control(res::kTableUpperBase + 1, kTable), L"9");
                const HWND table = GetParent(Control(res::kOkCommand, kTable));
                SendMessageW(table, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
              });
  EXPECT_EQ(Control(res::kOkCommand, kTable), nullptr);
  EXPECT_EQ(window_->Logic().State().limits.Channel(0).upper, 0.0f);
  EXPECT_TRUE(messages_.empty());
}

// A refusal's box belongs to the table, not to the main window behind it: the table is
// disabled while the box is up, so its OK cannot be pressed again beneath the box, and it is the
// table that comes back to the front once the box is answered.
TEST_F(WindowTest, LimitsTableRefusalIsModalToTheTable) {
  constexpr int kTable = res::kLimitsTableTemplate;
  HWND table = nullptr;
  DialogSeen refusal;
  InsideModal([this] { Click(res::kLimitsTableButton); },
              [&] {
                table = GetParent(Control(res::kOkCommand, kTable));
                SetWindowTextW(Control(res::kTableLowerBase + 3, kTable), L"abc");
                const MessageHook answering = SetMessageHook(nullptr);  // the real box
                refusal = WatchNextDialog([&] { Click(res::kOkCommand, kTable); });
                SetMessageHook(answering);
                SendMessageW(table, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
              });
  ASSERT_TRUE(refusal.found);
  EXPECT_EQ(refusal.text, L"通道 3 的下限需要是 -500 到 500 之间的数");
  EXPECT_NE(table, nullptr);
  EXPECT_EQ(refusal.owner, table);
}

TEST_F(WindowTest, PrecisionComesFromTheListChoice) {
  Choose(res::kPrecisionBox, 1);
  EXPECT_EQ(window_->Logic().State().scale.load(), 0.0001f);
  Choose(res::kPrecisionBox, 0);
  EXPECT_EQ(window_->Logic().State().scale.load(), 0.001f);
}

// ---- refusals ----

struct RefusalCase {
  int edit;
  const wchar_t* text;
  int button;
  std::vector<std::string> messages;
  const char* caption;  // of the first message
};

TEST_F(WindowTest, RefusedInputsGetTheirMessageAndChangeNothing) {
  // The port box emptied, so that a connect fails at once on no device of this machine.
  Type(res::kPortBox, L"");
  const std::vector<std::string> channel = {"编号1~60"};
  const std::vector<std::string> interval = {"间隔时间1s~360000000ms"};
  const std::vector<std::string> limit = {"间隔需要在500mm~-500mm内"};
  // One row per box, through the real controls; every refused text is in the logic's suite
  // (tests/dialog/refused_inputs_test.cpp).
  for (const RefusalCase& c :
       {RefusalCase{1010, L"abc", 1011, channel, ""},
        RefusalCase{1016, L"360000001", 1015, interval, ""},
        RefusalCase{1014, L"500.5", 1013, limit, ""},
        RefusalCase{1012, L"600毫米", 1013, limit, ""},
        // A refused address ends the connect: nothing is tried, not even address 0.
        RefusalCase{1018, L"256", 1003, {"address in 1~255"}, ""},
        RefusalCase{1020, L"255", 1022, {"address should be in 1~254"}, ""},
        RefusalCase{1004, L"COM239", 1003, {"连接失败"}, "连接提示"}}) {
    SCOPED_TRACE(Narrow(c.text) + " into " + std::to_string(c.edit));
    const std::wstring before = Text(c.edit);
    Type(c.edit, c.text);
    Click(c.button);
    EXPECT_EQ(Texts(), c.messages);
    ASSERT_FALSE(messages_.empty());
    EXPECT_EQ(messages_[0].caption, c.caption);
    EXPECT_EQ(messages_[0].type, static_cast<UINT>(MB_OK));
    const MonitorState& state = window_->Logic().State();
    EXPECT_EQ(state.selectedChannel.load(), 0);
    EXPECT_EQ(state.recordIntervalMs.load(), 200);
    EXPECT_EQ(state.limits.Channel(0).upper, 0.0f);
    EXPECT_EQ(state.limits.Channel(0).lower, 0.0f);
    EXPECT_FALSE(state.link.Connected());
    EXPECT_EQ(Text(c.edit), c.text);  // the operator's text stays for mending
    Type(c.edit, before);
  }
  EXPECT_EQ(window_->Logic().State().busAddress.load(), 128);
}

// ---- connected to the simulated hub ----

bool IsReading(const std::wstring& text) {
  // "%f": an optional minus, digits, a point and six decimals.
  const std::size_t point = text.find(L'.');
  return point != std::wstring::npos && point > 0 && text.size() - point - 1 == 6 &&
         text.find_first_not_of(L"-0123456789.") == std::wstring::npos;
}

TEST_F(WindowTest, ConnectedShowsEveryChannelAndTheChosenOneLarge) {
  CONNECT_OR_RETURN();
  // One cycle writes the large display and the page together.
  EXPECT_EQ(Text(res::kLargeDisplay), Text(res::kPageValueEdits[0], res::kFirstPageTemplate));
  // Every page's ten boxes hold readings, as each tab shows them.
  for (int k : {1, 2, 3, 4, 5, 0}) {
    ClickTab(k);
    ASSERT_TRUE(PumpUntil([this, k] {
      for (int row : res::kPageValueEdits) {
        if (!IsReading(Text(row, res::kFirstPageTemplate + k))) return false;
      }
      return true;
    })) << "page "
        << k;
  }
  Type(res::kChannelEdit, L"37");
  Click(res::kSwitchButton);
  EXPECT_TRUE(Texts().empty());
  ClickTab(3);
  const int page4 = res::kFirstPageTemplate + 3;
  ASSERT_TRUE(PumpUntil([&] {
    Pump();
    return Text(res::kLargeDisplay) == Text(res::kPageValueEdits[6], page4);
  }));
  EXPECT_TRUE(IsReading(Text(res::kLargeDisplay)));
}

double Luminance(COLORREF colour) {
  const auto channel = [](int value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(GetRValue(colour)) + 0.7152 * channel(GetGValue(colour)) +
         0.0722 * channel(GetBValue(colour));
}

// The large display is disabled, and Windows greys a disabled edit's text: as drawn on the
// screen, the darkest pixel of a live reading stands at least 7:1 against the box's ground.
TEST_F(WindowTest, LargeDisplayReadsAcrossARoom) {
  CONNECT_OR_RETURN();
  const HWND large = Control(res::kLargeDisplay);
  ASSERT_FALSE(IsWindowEnabled(large));
  ASSERT_TRUE(PumpUntil([this] { return IsReading(Text(res::kLargeDisplay)); }));
  Pump();
  const Picture picture = Picture::OfScreen(large);
  ASSERT_FALSE(picture.pixels.empty());
  double darkest = 1.0;
  for (COLORREF pixel : picture.pixels) darkest = std::min(darkest, Luminance(pixel));
  const double ground = Luminance(GetSysColor(COLOR_BTNFACE));
  EXPECT_GE((ground + 0.05) / (darkest + 0.05), 7.0);
}

// The text colour a box is drawn in, as its dialog answers Windows' question before drawing.
COLORREF DrawnColour(HWND box) {
  HDC dc = GetDC(box);
  SendMessageW(GetParent(box),
               GetWindowLongW(box, GWL_STYLE) & WS_DISABLED ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT,
               reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(box));
  const COLORREF colour = GetTextColor(dc);
  ReleaseDC(box, dc);
  return colour;
}

TEST_F(WindowTest, ReadingOutsideItsLimitsIsDrawnRedUntilTheLimitsGo) {
  CONNECT_OR_RETURN();
  const HWND box = Control(res::kPageValueEdits[0], res::kFirstPageTemplate);
  const COLORREF normal = GetSysColor(COLOR_WINDOWTEXT);
  EXPECT_EQ(DrawnColour(box), normal);
  // Channel 1 between 400 and 500 mm: no probe of the simulator stands there.
  Type(res::kUpperLimitEdit, L"500");
  Type(res::kLowerLimitEdit, L"400");
  Click(res::kLimitsButton);
  ASSERT_TRUE(Texts().empty());
  EXPECT_TRUE(PumpUntil(
      [&] { return DrawnColour(box) == MainWindow::LookColour(dialog::ValueLook::kOutOfLimits); }));
  EXPECT_NE(MainWindow::LookColour(dialog::ValueLook::kOutOfLimits), normal);
  // Channel 2 has no limits.
  EXPECT_EQ(DrawnColour(Control(res::kPageValueEdits[1], res::kFirstPageTemplate)), normal);
  Type(res::kUpperLimitEdit, L"0");
  Type(res::kLowerLimitEdit, L"0");
  Click(res::kLimitsButton);
  EXPECT_TRUE(PumpUntil([&] { return DrawnColour(box) == normal; }));
}

// The tab of a page with a reading out of limits is drawn red; its number stays. A cycle as
// the acquisition thread reports it, with every channel read.
TEST_F(WindowTest, TabOfAPageOutOfLimitsIsDrawnRed) {
  const HWND tabs = Control(res::kTabControl);
  const COLORREF red = MainWindow::LookColour(dialog::ValueLook::kOutOfLimits);
  const auto redIn = [&](int k) {
    RECT item;
    SendMessageW(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(&item));
    const Picture picture = Picture::OfClient(tabs);
    int count = 0;
    for (int y = std::max(0L, item.top); y < std::min<long>(picture.height, item.bottom); ++y) {
      for (int x = std::max(0L, item.left); x < std::min<long>(picture.width, item.right); ++x) {
        count += picture.At(x, y) == red ? 1 : 0;
      }
    }
    return count;
  };
  const auto report = [this](float channel25) {
    PollCycle cycle;
    cycle.readings.outcome = Outcome::kGood;
    cycle.readings.channels = kChannelCount;
    cycle.readings.values[24] = channel25;
    cycle.shown = true;
    window_->Logic().CycleCompleted(cycle);
  };
  MonitorState& state = window_->Logic().State();
  state.limits.SetChannel(24, {1.0f, -1.0f});  // channel 25, on page 3
  for (int k = 0; k < kPageCount; ++k) EXPECT_EQ(redIn(k), 0) << k;
  report(2.0f);
  ASSERT_TRUE(PumpUntil([&] { return redIn(2) > 0; }));
  for (int k : {0, 1, 3, 4, 5}) EXPECT_EQ(redIn(k), 0) << k;
  wchar_t text[8] = {};
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = 8;
  SendMessageW(tabs, TCM_GETITEMW, 2, reinterpret_cast<LPARAM>(&item));
  EXPECT_STREQ(text, L"3");
  report(0.5f);
  EXPECT_TRUE(PumpUntil([&] { return redIn(2) == 0; }));
}

TEST_F(WindowTest, ZeroOfTabFourRowSevenReachesChannel37) {
  CONNECT_OR_RETURN();
  ClickTab(3);
  ASSERT_TRUE(Shown(3));
  Click(res::kPageZeroButtons[6], res::kFirstPageTemplate + 3);
  EXPECT_TRUE(Texts().empty());
  // Sent to channel 37 and echoed by the hub, as the status line tells.
  const std::string status = Narrow(Text(res::kStatusLine));
  EXPECT_NE(status.find(dialog::ZeroCommandText(37, Outcome::kGood)), std::string::npos) << status;
  EXPECT_TRUE(PollsGoOn());
}

TEST_F(WindowTest, MeasureButtonAndItsKeyTakeParts) {
  recordDir_ = std::filesystem::temp_directory_path() /
               ("tarvix-window-parts-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::remove_all(recordDir_);
  std::filesystem::create_directories(recordDir_);
  Open(RecordingInto(recordDir_));
  EXPECT_EQ(Entries(res::kTriggerBox), (std::vector<std::wstring>{L"按键", L"自动"}));
  CONNECT_OR_RETURN();
  const HWND result = Control(res::kPartResult);
  Click(res::kMeasureButton);
  ASSERT_TRUE(Texts().empty());
  EXPECT_EQ(Text(res::kPartResult), L"合格") << Narrow(Text(res::kStatusLine));
  EXPECT_EQ(DrawnColour(result), MainWindow::LookColour(dialog::ValueLook::kPassed));

  // Channel 1 between 400 and 500 mm: no probe of the simulator stands there.
  Type(res::kUpperLimitEdit, L"500");
  Type(res::kLowerLimitEdit, L"400");
  Click(res::kLimitsButton);
  ASSERT_TRUE(PollsGoOn());
  // F2 in a box being typed into, as a footswitch sends it; then held down: the repeats that
  // follow take no part.
  const HWND edit = Control(res::kChannelEdit);
  SetFocus(edit);
  constexpr LPARAM kRepeat = LPARAM{1} << 30;
  for (LPARAM flags : {LPARAM{0}, kRepeat, kRepeat}) PostMessageW(edit, WM_KEYDOWN, VK_F2, flags);
  PostMessageW(edit, WM_KEYUP, VK_F2, LPARAM{3} << 30);
  Pump();
  EXPECT_EQ(Text(res::kChannelEdit), L"1");
  EXPECT_EQ(Text(res::kPartResult), L"不合格") << Narrow(Text(res::kStatusLine));
  EXPECT_EQ(DrawnColour(result), MainWindow::LookColour(dialog::ValueLook::kOutOfLimits));
  EXPECT_EQ(Text(res::kPartCounts), L"第 2 件　零件 2　合格 1　不合格 1　合格率 50.0%");

  window_.reset();  // the parts file closed
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(recordDir_)) {
    files.push_back(entry.path());
  }
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename().string().rfind("parts-", 0), 0u);
  const gauge::PartsRead read = gauge::ReadPartsFile(files[0].string());
  EXPECT_EQ(read.error, "");
  ASSERT_EQ(read.parts.size(), 2u);
  EXPECT_TRUE(read.parts[0].ok);
  EXPECT_FALSE(read.parts[1].ok);
}

TEST_F(WindowTest, RecordOnAndOffWritesOneFile) {
  recordDir_ = std::filesystem::temp_directory_path() /
               ("tarvix-window-record-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(recordDir_);
  Open(RecordingInto(recordDir_));
  CONNECT_OR_RETURN();
  Type(res::kIntervalEdit, L"50");
  Click(res::kIntervalButton);
  Click(res::kRecordButton);
  EXPECT_EQ(Text(res::kRecordButton), L"停止记录");
  // While recording the file is the recorder's (readers that do not share deletion cannot
  // open it); its size on disk shows the rows going in.
  const auto bytes = [this] {
    std::uintmax_t size = 0;
    for (const auto& entry : std::filesystem::directory_iterator(recordDir_)) {
      size += entry.file_size();
    }
    return size;
  };
  ASSERT_TRUE(PumpUntil([&] { return bytes() > 0; })) << Narrow(Text(res::kStatusLine));
  const std::uintmax_t first = bytes();
  ASSERT_TRUE(PumpUntil([&] { return bytes() > first; }));
  Click(res::kRecordButton);
  EXPECT_EQ(Text(res::kRecordButton), L"记录");
  EXPECT_TRUE(Texts().empty());
  const std::uintmax_t written = bytes();
  EXPECT_TRUE(PollsGoOn());
  EXPECT_EQ(bytes(), written);  // the file is closed: nothing more comes
  std::size_t rows = 0;
  for (const auto& entry : std::filesystem::directory_iterator(recordDir_)) {
    std::ifstream file(entry.path());
    for (std::string line; std::getline(file, line);) {
      ++rows;
      EXPECT_EQ(std::count(line.begin(), line.end(), ','), 120) << line;
    }
  }
  EXPECT_GE(rows, 2u);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(recordDir_)) {
    ++files;
    EXPECT_EQ(entry.path().extension(), ".csv");
  }
  EXPECT_EQ(files, 1);
  // The status line keeps the last record's whole path and its rows.
  const std::string last =
      "上次记录 " + settings::PathText(std::filesystem::directory_iterator(recordDir_)->path()) +
      "：" + std::to_string(rows) + " 行";
  EXPECT_TRUE(PumpUntil([&] {
    return Narrow(Text(res::kStatusLine)).find(last) != std::string::npos;
  })) << Narrow(Text(res::kStatusLine))
      << "\n"
      << last;
}

TEST_F(WindowTest, RecordFolderThatCannotBeWrittenIsNamedAndNothingStarts) {
  // A file where the folder should be: no file can be made inside it.
  recordDir_ = std::filesystem::temp_directory_path() /
               ("tarvix-window-folder-" + std::to_string(GetCurrentProcessId()));
  std::ofstream(recordDir_) << "x";
  Open(RecordingInto(recordDir_));
  Click(res::kRecordButton);
  EXPECT_EQ(Texts(), std::vector<std::string>{"记录文件夹 " + settings::PathText(recordDir_) +
                                              " 无法写入，未开始记录"});
  EXPECT_EQ(Text(res::kRecordButton), L"记录");
  EXPECT_EQ(window_->Logic().State().recording.load(), 0);
}

struct SettingCase {
  const char* name;
  int list;  // the group "修改参数"'s list
  int button;
  int mirrored;   // the connect command's list that follows it
  int changedTo;  // a position, then back to the default
  int original;
};
void PrintTo(const SettingCase& c, std::ostream* os) {
  *os << c.name;
}

class SettingTest : public WindowTest, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(SettingTest, ChangedAndBackKeepsPolling) {
  const SettingCase& c = GetParam();
  CONNECT_OR_RETURN();
  for (int position : {c.changedTo, c.original}) {
    SCOPED_TRACE(position);
    SendMessageW(Control(c.list), CB_SETCURSEL, static_cast<WPARAM>(position), 0);
    Click(c.button);
    EXPECT_TRUE(Texts().empty());
    EXPECT_EQ(Selection(c.mirrored), position);
    EXPECT_TRUE(PollsGoOn());
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingTest,
                         ::testing::Values(SettingCase{"Parity", 1019, 1021, 1006, 1, 0},
                                           SettingCase{"Baud", 1009, 1023, 1007, 0, 2}),
                         [](const ::testing::TestParamInfo<SettingCase>& info) {
                           return info.param.name;
                         });

// ---- closing ----

enum class Way { kEnter, kEsc, kCloseButton, kEndSession };
struct CloseCase {
  const char* name;
  Way way;
  bool recording;
  int result;
};
void PrintTo(const CloseCase& c, std::ostream* os) {
  *os << c.name;
}

class CloseTest : public WindowTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, EndsTheWindowAndJoinsTheWorkers) {
  const CloseCase& c = GetParam();
  recordDir_ = std::filesystem::temp_directory_path() /
               ("tarvix-window-close-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(recordDir_);
  Open(RecordingInto(recordDir_));
  CONNECT_OR_RETURN();
  if (c.recording) Click(res::kRecordButton);
  const auto press = [this, &c] {
    const HWND edit = Control(res::kChannelEdit);
    SetFocus(edit);
    if (c.way == Way::kCloseButton) {
      PostMessageW(window_->Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
    } else if (c.way == Way::kEndSession) {
      // Sent, as Windows sends them; the process may be ended once WM_ENDSESSION returns, so
      // by then the workers are joined and the record file is closed.
      const HWND window = window_->Window();
      EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, 0), TRUE);
      SendMessageW(window, WM_ENDSESSION, FALSE, 0);  // another program refused: no end
      EXPECT_FALSE(window_->Ended());
      SendMessageW(window, WM_ENDSESSION, TRUE, 0);
      EXPECT_TRUE(window_->Ended());
      EXPECT_EQ(window_->Logic().State().RunningWorkers(), 0);
      EXPECT_FALSE(window_->Logic().State().recordFile.IsOpen());
    } else {
      PostMessageW(edit, WM_KEYDOWN, c.way == Way::kEnter ? VK_RETURN : VK_ESCAPE, 0);
    }
  };
  MonitorState& state = window_->Logic().State();
  if (c.recording && (c.way == Way::kEnter || c.way == Way::kEsc)) {
    // A key pressed by mistake asks first; No keeps the program and the record running.
    answerYes_ = false;
    messages_.clear();
    press();
    ASSERT_TRUE(PumpUntil([this] { return !messages_.empty(); }));
    EXPECT_EQ(messages_[0].type, static_cast<UINT>(MB_YESNO));
    EXPECT_FALSE(window_->Ended());
    EXPECT_EQ(state.recording.load(), 1);
    answerYes_ = true;
  }
  const auto start = Clock::now();
  press();
  ASSERT_TRUE(PumpUntil([this] { return window_->Ended(); }, 5s));
  const auto took = Clock::now() - start;
  EXPECT_LT(took, 2s) << "generous: a poll and a record interval at most";
  EXPECT_EQ(window_->Result(), c.result);
  EXPECT_EQ(state.RunningWorkers(), 0);
  EXPECT_EQ(state.recording.load(), 0);
  EXPECT_EQ(window_->Window(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CloseTest,
    ::testing::Values(CloseCase{"Enter", Way::kEnter, false, IDOK},
                      CloseCase{"Esc", Way::kEsc, false, IDCANCEL},
                      CloseCase{"CloseButton", Way::kCloseButton, false, IDCANCEL},
                      CloseCase{"EnterWhileRecording", Way::kEnter, true, IDOK},
                      CloseCase{"CloseButtonWhileRecording", Way::kCloseButton, true, IDCANCEL},
                      CloseCase{"EndOfSessionWhileRecording", Way::kEndSession, true, IDCANCEL}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tarvix::win32
