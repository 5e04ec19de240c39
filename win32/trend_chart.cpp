#include "win32/trend_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "win32/dialog_template.h"
#include "win32/drawn_control.h"
#include "win32/gdi_handles.h"
#include "win32/wide_text.h"

namespace tarvix::win32 {
namespace {

constexpr COLORREF kBackground = RGB(255, 255, 255);
constexpr COLORREF kAxis = RGB(0, 0, 0);
constexpr COLORREF kGrid = RGB(208, 208, 208);
constexpr int kTickLength = 4;

struct Chart {
  std::optional<dialog::ChartStyle> style;  // none before SetupTrendChart: a blank chart
  dialog::TrendPoints points;               // none drawn before the first reading
  HFONT font = nullptr;                     // the dialog's, not owned
  // The axes, grid and labels change only with the style, the font or the size; the line is
  // drawn over a copy of them. Both are drawn when painted, after whatever changed them.
  GdiObject<HBITMAP> frame;
  GdiObject<HBITMAP> picture;
  SIZE pictureSize{};
  RECT lineArea{};  // where the line may draw; empty when the chart has no plot
  bool frameDrawn = false;
  bool pictureDrawn = false;
};

Chart* ChartOf(HWND window) {
  return StateOf<Chart>(window);
}

// Ticks every `step` from the first multiple of it that is not below `min`.
template <typename Visit>
void ForEachTick(double min, double max, double step, Visit&& visit) {
  if (!(step > 0.0)) return;
  const double first = std::ceil(min / step - 1e-9) * step;
  for (int i = 0;; ++i) {
    const double value = first + i * step;
    if (value > max + step * 1e-9) break;
    visit(value);
  }
}

std::wstring Label(double value, double step, int decimals) {
  wchar_t text[32];
  std::swprintf(text, 32, L"%.*f", decimals, std::abs(value) < step * 1e-9 ? 0.0 : value);
  return text;
}

COLORREF Colour(unsigned rgb) {
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Screen coordinate of an axis value; far-off values are held where GDI still draws them.
int Map(double value, double min, double max, int from, int to) {
  if (!std::isfinite(value)) value = value > 0 ? max : min;
  const double at = from + (value - min) / (max - min) * (to - from);
  return static_cast<int>(std::lround(std::clamp(at, -1.0e6, 1.0e6)));
}

// The background, axes, grid and labels into the frame; sets the line's area.
void DrawFrame(HDC target, Chart& chart) {
  chart.lineArea = {};
  const SIZE size = chart.pictureSize;
  MemoryDc dc(CreateCompatibleDC(target));
  Selected frame(dc.get(), chart.frame.get());
  const RECT all{0, 0, size.cx, size.cy};
  GdiObject<HBRUSH> background(CreateSolidBrush(kBackground));
  FillRect(dc.get(), &all, background.get());
  if (!chart.style) return;
  const dialog::ChartStyle& style = *chart.style;

  Selected font(dc.get(), chart.font ? chart.font : GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW metrics;
  GetTextMetricsW(dc.get(), &metrics);
  const int line = metrics.tmHeight;
  SetBkMode(dc.get(), TRANSPARENT);
  SetTextColor(dc.get(), kAxis);

  const double yStep = style.yTick;
  const auto yLabel = [&](double value) { return Label(value, yStep, style.yDecimals); };
  int labelWidth = 0;
  ForEachTick(style.yMin, style.yMax, yStep, [&](double value) {
    const std::wstring text = yLabel(value);
    SIZE extent;
    GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &extent);
    labelWidth = std::max(labelWidth, static_cast<int>(extent.cx));
  });
  const std::wstring title = Widen(style.title);
  const int titleHeight = title.empty() ? 0 : line + 2;
  const RECT plot{labelWidth + kTickLength + 6, titleHeight + line / 2 + 4, size.cx - line,
                  size.cy - line - 8};
  if (plot.right <= plot.left || plot.bottom <= plot.top) return;
  const auto x = [&](double v) { return Map(v, style.xMin, style.xMax, plot.left, plot.right); };
  const auto y = [&](double v) { return Map(v, style.yMin, style.yMax, plot.bottom, plot.top); };

  GdiObject<HPEN> gridPen(CreatePen(PS_SOLID, 1, kGrid));
  GdiObject<HPEN> axisPen(CreatePen(PS_SOLID, 1, kAxis));
  {
    Selected pen(dc.get(), gridPen.get());
    ForEachTick(style.xMin, style.xMax, style.xTick, [&](double value) {
      MoveToEx(dc.get(), x(value), plot.top, nullptr);
      LineTo(dc.get(), x(value), plot.bottom);
    });
    ForEachTick(style.yMin, style.yMax, yStep, [&](double value) {
      MoveToEx(dc.get(), plot.left, y(value), nullptr);
      LineTo(dc.get(), plot.right, y(value));
    });
  }
  if (!style.limitLines.empty()) {
    GdiObject<HPEN> limitPen(CreatePen(PS_DASH, 1, Colour(style.limitColour)));
    Selected pen(dc.get(), limitPen.get());
    for (const double value : style.limitLines) {
      if (value < style.yMin || value > style.yMax) continue;
      MoveToEx(dc.get(), plot.left, y(value), nullptr);
      LineTo(dc.get(), plot.right, y(value));
    }
  }
  {
    Selected pen(dc.get(), axisPen.get());
    Selected noFill(dc.get(), GetStockObject(NULL_BRUSH));
    Rectangle(dc.get(), plot.left, plot.top, plot.right + 1, plot.bottom + 1);
    SetTextAlign(dc.get(), TA_CENTER | TA_TOP);
    ForEachTick(style.xMin, style.xMax, style.xTick, [&](double value) {
      MoveToEx(dc.get(), x(value), plot.bottom, nullptr);
      LineTo(dc.get(), x(value), plot.bottom + kTickLength);
      const std::wstring text = Label(value, style.xTick, 0);
      TextOutW(dc.get(), x(value), plot.bottom + kTickLength + 1, text.c_str(),
               static_cast<int>(text.size()));
    });
    SetTextAlign(dc.get(), TA_RIGHT | TA_TOP);
    ForEachTick(style.yMin, style.yMax, yStep, [&](double value) {
      MoveToEx(dc.get(), plot.left - kTickLength, y(value), nullptr);
      LineTo(dc.get(), plot.left, y(value));
      const std::wstring text = yLabel(value);
      TextOutW(dc.get(), plot.left - kTickLength - 2, y(value) - line / 2, text.c_str(),
               static_cast<int>(text.size()));
    });
  }
  if (!title.empty()) {
    SetTextAlign(dc.get(), TA_CENTER | TA_TOP);
    TextOutW(dc.get(), (plot.left + plot.right) / 2, 2, title.c_str(),
             static_cast<int>(title.size()));
  }
  chart.lineArea = {plot.left + 1, plot.top + 1, plot.right, plot.bottom};
}

// The frame with the line over it into the picture.
void DrawPicture(HDC target, Chart& chart) {
  MemoryDc dc(CreateCompatibleDC(target));
  MemoryDc frameDc(CreateCompatibleDC(target));
  Selected picture(dc.get(), chart.picture.get());
  Selected frame(frameDc.get(), chart.frame.get());
  BitBlt(dc.get(), 0, 0, chart.pictureSize.cx, chart.pictureSize.cy, frameDc.get(), 0, 0, SRCCOPY);
  const RECT& area = chart.lineArea;
  if (chart.points.empty() || !chart.style || IsRectEmpty(&area)) return;
  const dialog::ChartStyle& style = *chart.style;
  // The plot inside its frame; the line is cut at its edges, and the axes never follow the
  // readings.
  const RECT plot{area.left - 1, area.top - 1, area.right, area.bottom};
  const auto x = [&](double v) { return Map(v, style.xMin, style.xMax, plot.left, plot.right); };
  const auto y = [&](double v) { return Map(v, style.yMin, style.yMax, plot.bottom, plot.top); };
  IntersectClipRect(dc.get(), area.left, area.top, area.right, area.bottom);
  const LOGBRUSH brush{BS_SOLID, Colour(style.lineColour), 0};
  GdiObject<HPEN> linePen(ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND,
                                       static_cast<DWORD>(std::max(1, style.lineWidth)), &brush, 0,
                                       nullptr));
  std::vector<POINT> points;
  points.reserve(chart.points.size());
  for (const dialog::TrendPoint& point : chart.points) points.push_back({x(point.x), y(point.y)});
  Selected pen(dc.get(), linePen.get());
  Polyline(dc.get(), points.data(), static_cast<int>(points.size()));
  SelectClipRgn(dc.get(), nullptr);
}

// Draws what changed since the last paint, at the window's present size; `target` is the
// device context it is painted to.
void Update(HWND window, HDC target, Chart& chart) {
  RECT client;
  GetClientRect(window, &client);
  const SIZE size{std::max(1L, client.right), std::max(1L, client.bottom)};
  if (!chart.picture || size.cx != chart.pictureSize.cx || size.cy != chart.pictureSize.cy) {
    HDC screen = GetDC(window);
    chart.frame.reset(CreateCompatibleBitmap(screen, size.cx, size.cy));
    chart.picture.reset(CreateCompatibleBitmap(screen, size.cx, size.cy));
    ReleaseDC(window, screen);
    chart.pictureSize = size;
    chart.frameDrawn = false;
  }
  if (!chart.frameDrawn) {
    DrawFrame(target, chart);
    chart.frameDrawn = true;
    chart.pictureDrawn = false;
  }
  if (!chart.pictureDrawn) {
    DrawPicture(target, chart);
    chart.pictureDrawn = true;
  }
}

// The frame is drawn again at the next paint.
void ForgetFrame(HWND window) {
  if (Chart* chart = ChartOf(window)) chart->frameDrawn = false;
}

// Everything is drawn again at the next paint.
void RedrawAll(HWND window) {
  ForgetFrame(window);
  InvalidateRect(window, nullptr, FALSE);
}

void CopyPicture(HWND window, HDC target) {
  Chart* chart = ChartOf(window);
  Update(window, target, *chart);
  MemoryDc source(CreateCompatibleDC(target));
  Selected picture(source.get(), chart->picture.get());
  BitBlt(target, 0, 0, chart->pictureSize.cx, chart->pictureSize.cy, source.get(), 0, 0, SRCCOPY);
}

bool SamePoints(const dialog::TrendPoints& a, const dialog::TrendPoints& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const auto& p, const auto& q) { return p.x == q.x && p.y == q.y; });
}

}  // namespace

bool RegisterTrendChartClass(HINSTANCE instance) {
  return RegisterDrawnControlClass(instance, kChartClass,
                                   DrawnControlProc<Chart, CopyPicture, ForgetFrame>);
}

void SetupTrendChart(HWND chart, const dialog::ChartStyle& style) {
  Chart* state = ChartOf(chart);
  if (state == nullptr) return;
  state->style = style;
  RedrawAll(chart);
}

void ShowTrendPoints(HWND chart, const dialog::TrendPoints& points) {
  Chart* state = ChartOf(chart);
  if (state == nullptr) return;
  if (SamePoints(state->points, points)) return;
  state->points = points;
  state->pictureDrawn = false;
  // Only the line's area is painted again while the frame stands.
  InvalidateRect(chart, state->frameDrawn ? &state->lineArea : nullptr, FALSE);
}

}  // namespace tarvix::win32
