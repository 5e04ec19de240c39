// A control chart of the SPC dialog: a window of class res::kSpcChartClass that draws the
// dialog::ControlChart it is handed with GDI, every number and colour as the logic gave it.
// UI thread only.
#pragma once

#include "dialog/dialog_controls.h"
#include "hub/windows_api.h"

namespace tarvix::win32 {

// Registers the class for this process; the SPC dialog's template then creates it by name.
bool RegisterSpcChartClass(HINSTANCE instance);

// Replaces what the chart showed and repaints it.
void ShowSpcChart(HWND chart, const dialog::ControlChart& data);

}  // namespace tarvix::win32
