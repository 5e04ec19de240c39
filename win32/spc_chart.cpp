/*
 * Paints a control chart with GDI: title, grid, labelled axes, horizontal lines with labels at the
 * right, the joined points and larger marks on chosen ones. ShowSpcChart only stores the data in
 * the window's state and invalidates the window; Paint later runs Draw on an off-screen bitmap and
 * copies the result to the target. No drawing is cached, so each paint measures the texts and lays
 * out the plot anew. Within Draw the order counts, as later shapes cover earlier ones.
 */
#include "win32/spc_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "res/templates.h"
#include "win32/drawn_control.h"
#include "win32/gdi_handles.h"
#include "win32/wide_text.h"

namespace tarvix::win32 {
namespace {

constexpr COLORREF kBackground = RGB(255, 255, 255);
constexpr COLORREF kAxis = RGB(0, 0, 0);
constexpr COLORREF kGrid = RGB(224, 224, 224);
constexpr int kTickLength = 4;
constexpr int kPointRadius = 2;
constexpr int kMarkRadius = 5;

struct Chart {
  dialog::ControlChart data;
  HFONT font = nullptr;  // the dialog's, not owned
};

Chart* ChartOf(HWND window) {
  return StateOf<Chart>(window);
}

// Takes red from the high byte of 0xRRGGBB, while a COLORREF keeps red in the low one: 0xFF8000
// becomes RGB(255, 128, 0), which is 0x000080FF.
COLORREF Colour(unsigned rgb) {
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Ticks every `step` from the first multiple of it that is not below `min`.
template <typename Visit>
void ForEachTick(double min, double max, double step, Visit&& visit) {
  // Written as a negation so that a NaN step is refused like zero or a negative one. A range of
  // more than 1000 steps gets no ticks at all, which bounds the loop.
  if (!(step > 0.0) || (max - min) / step > 1000) return;
  // With min 9.5 and step 2 the quotient 4.75 rounds up to 5, so the first tick is 10. The small
  // subtraction keeps a min that is a multiple from being pushed one step on by rounding error.
  const double first = std::ceil(min / step - 1e-9) * step;
  // The added tolerance keeps the tick at max when the repeated additions end slightly above it.
  for (double value = first; value <= max + step * 1e-9; value += step) visit(value);
}

std::wstring Label(double value, int decimals) {
  wchar_t text[32];
  // Adding up steps can miss zero by a tiny amount; without this, -1e-13 would be printed as
  // "-0.00".
  std::swprintf(text, 32, L"%.*f", decimals, std::abs(value) < 1e-12 ? 0.0 : value);
  return text;
}

int TextWidth(HDC dc, const std::wstring& text) {
  SIZE extent{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  return extent.cx;
}

// Screen coordinate of an axis value, held where GDI still draws it.
int Map(double value, double min, double max, int from, int to) {
  // The y axis passes the bottom as from and the top as to, so larger values lie higher: 5 on 0 to
  // 10, from 200 to 20, gives 110. An empty range puts every value at from instead of dividing by
  // zero.
  const double at = max > min ? from + (value - min) / (max - min) * (to - from) : from;
  return static_cast<int>(std::lround(std::clamp(at, -1.0e6, 1.0e6)));
}

void Dot(HDC dc, POINT at, int radius) {
  // Ellipse leaves out the right and bottom edges of its box; the extra 1 makes the dot symmetric
  // about its centre, 5 pixels wide for radius 2.
  Ellipse(dc, at.x - radius, at.y - radius, at.x + radius + 1, at.y + radius + 1);
}

void Draw(HDC dc, SIZE size, const Chart& chart) {
  const dialog::ControlChart& data = chart.data;
  const RECT all{0, 0, size.cx, size.cy};
  GdiObject<HBRUSH> background(CreateSolidBrush(kBackground));
  FillRect(dc, &all, background.get());
  Selected font(dc, chart.font ? chart.font : GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW metrics;
  GetTextMetricsW(dc, &metrics);
  const int line = metrics.tmHeight;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kAxis);
  SetTextAlign(dc, TA_CENTER | TA_TOP);
  const std::wstring title = Widen(data.title);
  TextOutW(dc, size.cx / 2, 2, title.c_str(), static_cast<int>(title.size()));

  // The widest labels on both sides are measured first, because the plot gets the width they
  // leave.
  int leftWidth = 0;
  ForEachTick(data.yMin, data.yMax, data.yTick, [&](double value) {
    leftWidth = std::max(leftWidth, TextWidth(dc, Label(value, data.yDecimals)));
  });
  int rightWidth = 0;
  for (const dialog::ChartLine& l : data.lines) {
    rightWidth = std::max(rightWidth, TextWidth(dc, Widen(l.label)));
  }
  // With labels 30 wide at the left and 50 at the right, a line height of 16 and a size of 400 by
  // 300, the plot runs from 40 to 342 across and from 24 to 276 down.
  const RECT plot{leftWidth + kTickLength + 6, line + 8, size.cx - rightWidth - 8,
                  size.cy - line - 8};
  // A window too small for a plot shows just the background and the title.
  if (plot.right <= plot.left || plot.bottom <= plot.top) return;
  const auto x = [&](double v) { return Map(v, data.xMin, data.xMax, plot.left, plot.right); };
  const auto y = [&](double v) { return Map(v, data.yMin, data.yMax, plot.bottom, plot.top); };

  {
    GdiObject<HPEN> gridPen(CreatePen(PS_SOLID, 1, kGrid));
    Selected pen(dc, gridPen.get());
    ForEachTick(data.yMin, data.yMax, data.yTick, [&](double value) {
      MoveToEx(dc, plot.left, y(value), nullptr);
      LineTo(dc, plot.right, y(value));
    });
  }
  GdiObject<HPEN> axisPen(CreatePen(PS_SOLID, 1, kAxis));
  {
    Selected pen(dc, axisPen.get());
    // Without the null brush, Rectangle would fill its inside and wipe out the grid drawn before.
    Selected noFill(dc, GetStockObject(NULL_BRUSH));
    // Rectangle excludes its right and bottom edges; the extra 1 puts the frame on plot.right and
    // plot.bottom, where Map places the ends of the axes.
    Rectangle(dc, plot.left, plot.top, plot.right + 1, plot.bottom + 1);
    SetTextAlign(dc, TA_CENTER | TA_TOP);
    ForEachTick(data.xMin, data.xMax, data.xTick, [&](double value) {
      MoveToEx(dc, x(value), plot.bottom, nullptr);
      LineTo(dc, x(value), plot.bottom + kTickLength);
      const std::wstring text = Label(value, 0);
      TextOutW(dc, x(value), plot.bottom + kTickLength + 1, text.c_str(),
               static_cast<int>(text.size()));
    });
    SetTextAlign(dc, TA_RIGHT | TA_TOP);
    ForEachTick(data.yMin, data.yMax, data.yTick, [&](double value) {
      MoveToEx(dc, plot.left - kTickLength, y(value), nullptr);
      LineTo(dc, plot.left, y(value));
      const std::wstring text = Label(value, data.yDecimals);
      TextOutW(dc, plot.left - kTickLength - 2, y(value) - line / 2, text.c_str(),
               static_cast<int>(text.size()));
    });
  }

  // The labels beside the plot, then everything inside it cut at its frame.
  SetTextAlign(dc, TA_LEFT | TA_TOP);
  for (const dialog::ChartLine& l : data.lines) {
    SetTextColor(dc, Colour(l.colour));
    const std::wstring text = Widen(l.label);
    TextOutW(dc, plot.right + 4, y(l.y) - line / 2, text.c_str(), static_cast<int>(text.size()));
  }
  // A clip rectangle also excludes its right and bottom, so these bounds keep lines and points off
  // all four sides of the frame.
  IntersectClipRect(dc, plot.left + 1, plot.top + 1, plot.right, plot.bottom);
  for (const dialog::ChartLine& l : data.lines) {
    // The width has to stay 1: GDI draws a wider PS_DASH pen from CreatePen as solid.
    GdiObject<HPEN> linePen(CreatePen(l.dashed ? PS_DASH : PS_SOLID, 1, Colour(l.colour)));
    Selected pen(dc, linePen.get());
    MoveToEx(dc, plot.left, y(l.y), nullptr);
    LineTo(dc, plot.right, y(l.y));
  }
  std::vector<POINT> points;
  // One entry for each data point, in the same order, off-plot ones included, so that the indexes
  // in data.marked fit this vector too.
  for (const dialog::TrendPoint& p : data.points) points.push_back({x(p.x), y(p.y)});
  if (!points.empty()) {
    GdiObject<HPEN> pointPen(CreatePen(PS_SOLID, 2, Colour(data.pointColour)));
    GdiObject<HBRUSH> pointBrush(CreateSolidBrush(Colour(data.pointColour)));
    Selected pen(dc, pointPen.get());
    Selected brush(dc, pointBrush.get());
    Polyline(dc, points.data(), static_cast<int>(points.size()));
    for (const POINT& p : points) Dot(dc, p, kPointRadius);
  }
  GdiObject<HPEN> markPen(CreatePen(PS_SOLID, 1, Colour(data.markColour)));
  GdiObject<HBRUSH> markBrush(CreateSolidBrush(Colour(data.markColour)));
  Selected pen(dc, markPen.get());
  Selected brush(dc, markBrush.get());
  for (const std::size_t at : data.marked) {
    // An index past the last point is skipped; with no points, no mark is drawn.
    if (at < points.size()) Dot(dc, points[at], kMarkRadius);
  }
  SelectClipRgn(dc, nullptr);
}

// Drawn off screen whole, then copied: no flicker of a half-drawn chart.
void Paint(HWND window, HDC target) {
  RECT client;
  GetClientRect(window, &client);
  // A window without client area still gets a bitmap of 1 by 1.
  const SIZE size{std::max(1L, client.right), std::max(1L, client.bottom)};
  MemoryDc dc(CreateCompatibleDC(target));
  // Made from the target, not from dc: a new memory device context holds a monochrome bitmap, and
  // one compatible with it would lose the colours.
  GdiObject<HBITMAP> picture(CreateCompatibleBitmap(target, size.cx, size.cy));
  Selected selected(dc.get(), picture.get());
  Draw(dc.get(), size, *ChartOf(window));
  BitBlt(target, 0, 0, size.cx, size.cy, dc.get(), 0, 0, SRCCOPY);
}

// Nothing is kept drawn between paints.
void Forget(HWND) {}

}  // namespace

bool RegisterSpcChartClass(HINSTANCE instance) {
  static const std::wstring name = Widen(res::kSpcChartClass);
  return RegisterDrawnControlClass(instance, name.c_str(), DrawnControlProc<Chart, Paint, Forget>);
}

void ShowSpcChart(HWND chart, const dialog::ControlChart& data) {
  Chart* state = ChartOf(chart);
  if (state == nullptr) return;
  state->data = data;
  // FALSE leaves out erasing the background, as Paint covers the whole client area anyway.
  InvalidateRect(chart, nullptr, FALSE);
}

}  // namespace tarvix::win32
