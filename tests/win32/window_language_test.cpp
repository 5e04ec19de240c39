// The Win32 window in English: no character of the CJK ranges in any text it shows, and every
// control's text and every list entry fits the control at the template's size, measured with
// GetTextExtentPoint32 in the control's own font (the dialog's).
#include "hub/windows_api.h"
// After <windows.h>, which it needs.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cjk_text.h"
#include "res/resource_ids.h"
#include "res/templates.h"
#include "win32/dialog_template.h"
#include "win32/main_window.h"
#include "win32/message_box.h"
#include "win32/trend_chart.h"
#include "win32/wide_text.h"
#include "win32_test_support.h"

namespace tarvix::win32 {
namespace {

using tarvix::testing::HasCjk;
using tarvix::testing::LanguageScope;

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// A text as it is drawn: "&About" draws "About".
std::wstring Drawn(std::wstring text) {
  for (std::size_t at = text.find(L'&'); at != std::wstring::npos; at = text.find(L'&', at + 1)) {
    text.erase(at, 1);
  }
  return text;
}

int Extent(HWND control, const std::wstring& text) {
  HDC dc = GetDC(control);
  const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  const HGDIOBJ before = SelectObject(dc, font);
  const std::wstring drawn = Drawn(text);
  SIZE size{};
  GetTextExtentPoint32W(dc, drawn.c_str(), static_cast<int>(drawn.size()), &size);
  SelectObject(dc, before);
  ReleaseDC(control, dc);
  return size.cx;
}

int AverageCharWidth(HWND control) {
  HDC dc = GetDC(control);
  const HGDIOBJ before =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, before);
  ReleaseDC(control, dc);
  return metrics.tmAveCharWidth;
}

struct Shown {
  HWND control;
  std::wstring text;
  int room;  // pixels the text may take; 0 for a text that is not measured
};

// What a control shows and how much room each text has: a push button its width less its
// edges, a label its width, a group box its width less a character's indent on either side,
// a list each entry in its item area; tabs, edits and the status line's running text are
// only read.
std::vector<Shown> TextsOf(HWND control) {
  RECT client{};
  GetClientRect(control, &client);
  const int width = client.right - client.left;
  const std::wstring kind = ClassOf(control);
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
  std::vector<Shown> texts;
  if (kind == L"ComboBox") {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    GetComboBoxInfo(control, &info);
    const int room = info.rcItem.right - info.rcItem.left;
    const auto count = static_cast<int>(SendMessageW(control, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      std::wstring entry(static_cast<std::size_t>(SendMessageW(control, CB_GETLBTEXTLEN, i, 0)) + 1,
                         L'\0');
      entry.resize(static_cast<std::size_t>(
          SendMessageW(control, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry.data()))));
      texts.push_back({control, entry, room});
    }
    return texts;
  }
  if (kind == WC_TABCONTROLW) {
    const auto count = static_cast<int>(SendMessageW(control, TCM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      wchar_t tab[32] = {};
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = tab;
      item.cchTextMax = 32;
      SendMessageW(control, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
      texts.push_back({control, tab, 0});
    }
    return texts;
  }
  const std::wstring text = WindowText(control);
  int room = 0;
  if (kind == L"Button" && (style & BS_TYPEMASK) == BS_GROUPBOX) {
    room = width - 2 * AverageCharWidth(control);
  } else if (kind == L"Button") {
    room = width - 2 * (GetSystemMetrics(SM_CXEDGE) + 1);
  } else if (kind == L"Static" && GetDlgCtrlID(control) != res::kStatusLine) {
    room = width;
  }
  texts.push_back({control, text, room});
  return texts;
}

BOOL CALLBACK Collect(HWND control, LPARAM into) {
  auto& texts = *reinterpret_cast<std::vector<Shown>*>(into);
  for (const Shown& shown : TextsOf(control)) texts.push_back(shown);
  return TRUE;
}

// Every text of `window` and of all its descendants, its caption first.
std::vector<Shown> AllTexts(HWND window) {
  std::vector<Shown> texts = {{window, WindowText(window), 0}};
  EnumChildWindows(window, Collect, reinterpret_cast<LPARAM>(&texts));
  return texts;
}

void ExpectEnglishThatFits(const std::vector<Shown>& texts, const std::string& where) {
  for (const Shown& shown : texts) {
    const std::string text = Narrow(shown.text);
    EXPECT_FALSE(HasCjk(text)) << where << ", control " << GetDlgCtrlID(shown.control) << ": "
                               << text;
    if (shown.room > 0) {
      EXPECT_LE(Extent(shown.control, shown.text), shown.room)
          << where << ", control " << GetDlgCtrlID(shown.control) << ": \"" << text << "\"";
    }
  }
}

INT_PTR CALLBACK PlainDialog(HWND, UINT, WPARAM, LPARAM) {
  return FALSE;
}

class WindowLanguageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    ASSERT_TRUE(RegisterTrendChartClass(GetModuleHandleW(nullptr)));
  }
  void SetUp() override {
    previousHook_ = SetMessageHook([](const MessageRequest&) { return IDOK; });
  }
  void TearDown() override { SetMessageHook(previousHook_); }

  LanguageScope english_{settings::Language::kEnglish};
  MessageHook previousHook_;
};

TEST_F(WindowLanguageTest, EveryTemplateIsEnglishAndFits) {
  for (const res::DialogTemplate& dialog : res::AllDialogTemplates()) {
    const res::ControlsBelow below = res::FindControlsBelow(dialog.id);
    const DialogTemplateBuffer buffer(dialog, below.controls, below.growth);
    // A child template (a page) needs a parent; a hidden one holds it.
    const HWND parent = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    const HWND window =
        CreateDialogIndirectParamW(GetModuleHandleW(nullptr), buffer.Get(), parent, PlainDialog, 0);
    ASSERT_NE(window, nullptr) << "template " << dialog.id << ": error " << GetLastError();
    ExpectEnglishThatFits(AllTexts(window), "template " + std::to_string(dialog.id));
    DestroyWindow(window);
    DestroyWindow(parent);
  }
}

TEST_F(WindowLanguageTest, TheWindowItsListsMenuAndAboutBoxAreEnglish) {
  dialog::Options options;
  MainWindow window(GetModuleHandleW(nullptr), options);
  ASSERT_TRUE(window.Create());
  std::vector<Shown> texts = AllTexts(window.Window());
  EXPECT_EQ(Narrow(texts[0].text), "Grating Contact Displacement Hub V1.2");
  ExpectEnglishThatFits(texts, "main window");

  wchar_t item[64] = {};
  GetMenuStringW(GetSystemMenu(window.Window(), FALSE), res::kAboutCommand, item, 64, MF_BYCOMMAND);
  EXPECT_EQ(Narrow(item), "&About Tarvix...");
  const DialogSeen about = WatchNextDialog(
      [&window] { SendMessageW(window.Window(), WM_SYSCOMMAND, res::kAboutCommand, 0); });
  ASSERT_TRUE(about.found);
  EXPECT_EQ(Narrow(about.caption), "About Tarvix");
  EXPECT_EQ(Narrow(about.text), "Tarvix, version 1.0");
  EXPECT_EQ(about.buttons, std::vector<std::wstring>{L"OK"});
}

// On a Chinese system too (these tests run under the Chinese locale).
TEST_F(WindowLanguageTest, MessageBoxButtonsAreEnglish) {
  const MessageHook hook = SetMessageHook({});
  for (const UINT type : {static_cast<UINT>(MB_OK), static_cast<UINT>(MB_YESNO)}) {
    const DialogSeen seen = WatchNextDialog([type] {
      ShowMessageBox(nullptr, {"Connection failed", "", type});
    });
    ASSERT_TRUE(seen.found);
    for (const std::wstring& button : seen.buttons) {
      EXPECT_FALSE(HasCjk(Narrow(button))) << Narrow(button);
    }
    EXPECT_EQ(seen.buttons.size(), type == MB_OK ? 1u : 2u);
  }
  SetMessageHook(hook);
}

}  // namespace
}  // namespace tarvix::win32
