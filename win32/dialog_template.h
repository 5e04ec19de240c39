// A dialog template of res/ as the in-memory DLGTEMPLATEEX that CreateDialogIndirectParamW and
// DialogBoxIndirectParamW take: one source of truth for both front ends.
#pragma once

#include <span>
#include <vector>

#include "hub/windows_api.h"
#include "res/templates.h"

namespace tarvix::win32 {

// The window class of the trend chart, the template's custom control (trend_chart.h).
inline constexpr wchar_t kChartClass[] = L"ChartCtrl";

class DialogTemplateBuffer {
 public:
  // `extra` controls follow the template's own, in a window `extraHeight` dialog units taller.
  explicit DialogTemplateBuffer(const res::DialogTemplate& dialog,
                                std::span<const res::ControlTemplate> extra = {},
                                int extraHeight = 0);
  LPCDLGTEMPLATEW Get() const { return reinterpret_cast<LPCDLGTEMPLATEW>(words_.data()); }

 private:
  std::vector<WORD> words_;
};

// Whether the template gives control `id` of `dialog` the sorted-list style.
bool IsSortedList(const res::DialogTemplate& dialog, int id);

}  // namespace tarvix::win32
