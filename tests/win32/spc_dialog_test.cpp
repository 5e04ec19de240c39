// The SPC dialog in the Win32 window: "SPC..." opens it over the day's parts file, a choice in
// it recomputes, and both GDI control charts draw what the logic handed them. What is handed is
// the logic's (tests/dialog/spc_dialog_test.cpp).
#include "hub/windows_api.h"
// After <windows.h>, which it needs.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gauge/parts_file.h"
#include "res/resource_ids.h"
#include "win32/main_window.h"
#include "win32/screenshot.h"
#include "win32/spc_chart.h"
#include "win32/trend_chart.h"
#include "win32/wide_text.h"
#include "win32_test_support.h"
// After win32/main_window.h, which takes the name MessageBox back from <windows.h>.
#include "record_folder_settings.h"

namespace tarvix::win32 {
namespace {

namespace fs = std::filesystem;
constexpr int kSpc = res::kSpcTemplate;

// Channel 1 in subgroups of two: the sixth mean, 8, lies above its upper control limit.
const std::vector<float> kValues{2, 3, 3, 2, 3, 2, 2, 3, 3, 3, 8, 8};

void WriteParts(const fs::path& path) {
  std::string text = gauge::PartsHeader() + "\r\n";
  for (std::size_t i = 0; i < kValues.size(); ++i) {
    gauge::Part part;
    part.number = i + 1;
    part.time = "2026-12-25T09:30:00.250+08:00";
    part.channels[0].value = kValues[i];
    text += gauge::FormatPartRow(part);
  }
  std::ofstream(path, std::ios::binary) << text;
}

int PixelsOf(const Picture& picture, COLORREF colour) {
  int count = 0;
  for (const COLORREF pixel : picture.pixels) count += pixel == colour;
  return count;
}

// A solid square of `colour`, `side` pixels wide: a dot, not a line or a letter.
bool HasSolidSquare(const Picture& picture, COLORREF colour, int side) {
  for (int y = 0; y + side <= picture.height; ++y) {
    for (int x = 0; x + side <= picture.width; ++x) {
      bool solid = true;
      for (int dy = 0; solid && dy < side; ++dy) {
        for (int dx = 0; solid && dx < side; ++dx) solid = picture.At(x + dx, y + dy) == colour;
      }
      if (solid) return true;
    }
  }
  return false;
}

class SpcDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    ASSERT_TRUE(RegisterTrendChartClass(GetModuleHandleW(nullptr)));
    ASSERT_TRUE(RegisterSpcChartClass(GetModuleHandleW(nullptr)));
  }
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tarvix-spc-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir_);
    WriteParts(dir_ / gauge::PartsFileNameFor(gauge::PartTimeNow()));
    std::string error;
    const dialog::Options options =
        tarvix::testing::RecordingInto(dir_, dir_ / "tarvix.ini", &error);
    ASSERT_EQ(error, "");
    window_ = std::make_unique<MainWindow>(GetModuleHandleW(nullptr), options);
    ASSERT_TRUE(window_->Create());
    window_->Logic().State().limits.SetChannel(0, {10.0f, 0.0f});
  }
  void TearDown() override {
    window_.reset();
    fs::remove_all(dir_);
  }

  HWND Control(int id) { return window_->Control({kSpc, id}); }

  fs::path dir_;
  std::unique_ptr<MainWindow> window_;
};

TEST_F(SpcDialogTest, OpensTheDaysPartsFileAndDrawsBothCharts) {
  bool checked = false;
  // Runs inside the dialog's own loop, which handles what the window posts.
  window_->Post([&] {
    const HWND mean = Control(res::kSpcMeanChart);
    const HWND range = Control(res::kSpcRangeChart);
    ASSERT_NE(mean, nullptr);
    ASSERT_NE(range, nullptr);
    const HWND spc = GetParent(mean);
    const HWND sizes = Control(res::kSpcSubgroupBox);
    SendMessageW(sizes, CB_SETCURSEL, 0, 0);  // n = 2
    SendMessageW(spc, WM_COMMAND, MAKEWPARAM(res::kSpcSubgroupBox, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(sizes));
    EXPECT_EQ(WindowText(spc), L"SPC");
    EXPECT_EQ(WindowText(Control(res::kSpcFileName)),
              (dir_ / gauge::PartsFileNameFor(gauge::PartTimeNow())).wstring());
    const std::wstring values = WindowText(Control(res::kSpcFigureValues));
    EXPECT_TRUE(values.starts_with(L"12\n6\n3.500000\n")) << Narrow(values);

    // Drawn: the line of points in both charts, the mark's dot only where a subgroup lies
    // beyond its limits.
    const Picture meanPicture = Picture::OfClient(mean);
    const Picture rangePicture = Picture::OfClient(range);
    EXPECT_GT(PixelsOf(meanPicture, RGB(0, 0, 0xA0)), 20);
    EXPECT_GT(PixelsOf(rangePicture, RGB(0, 0, 0xA0)), 20);
    EXPECT_TRUE(HasSolidSquare(meanPicture, RGB(0xB0, 0, 0), 5));
    EXPECT_FALSE(HasSolidSquare(rangePicture, RGB(0xB0, 0, 0), 5));
    // Both limit lines and the centre line: the centre's green is on the chart.
    EXPECT_GT(PixelsOf(meanPicture, RGB(0, 0x70, 0)), 20);
    if (const char* picture = std::getenv("TARVIX_SPC_PICTURE")) {
      std::string error;
      RedrawWindow(spc, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
      EXPECT_TRUE(SaveWindowPicture(spc, Widen(picture), &error)) << error;
    }
    checked = true;
  });
  // Whatever the checks found, the dialog ends: a Cancel queued behind them.
  window_->Post([this] {
    if (const HWND chart = Control(res::kSpcMeanChart)) {
      PostMessageW(GetParent(chart), WM_COMMAND, IDCANCEL, 0);
    }
  });
  SendMessageW(window_->Control({res::kMainTemplate, res::kSpcButton}), BM_CLICK, 0, 0);
  EXPECT_TRUE(checked);
  EXPECT_EQ(Control(res::kSpcMeanChart), nullptr);  // its controls went with it
}

}  // namespace
}  // namespace tarvix::win32
