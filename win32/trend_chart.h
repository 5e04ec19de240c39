// The trend chart: a window of class "ChartCtrl" that draws one line against two linear axes,
// with the style's limit lines and title, with GDI into an off-screen bitmap and copies it to the
// screen when painted. UI thread only: the window's logic hands it whole sets of points.
#pragma once

#include "dialog/dialog_controls.h"
#include "hub/windows_api.h"

namespace tarvix::win32 {

// Registers the class for this process; the dialog templates then create it by name.
bool RegisterTrendChartClass(HINSTANCE instance);

// The axes, the line's look, the limit lines and the title; the points stay.
void SetupTrendChart(HWND chart, const dialog::ChartStyle& style);
// Draws the chart with these points, oldest first, and repaints the window; no points leave
// the plot empty.
void ShowTrendPoints(HWND chart, const dialog::TrendPoints& points);

}  // namespace tarvix::win32
