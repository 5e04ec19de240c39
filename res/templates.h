// Dialog templates and the string table, as data; their texts are the catalogue's (res/texts.h).
// The window classes build themselves from these; positions and sizes are in dialog units of the
// template's own font.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "res/resource_ids.h"
#include "res/texts.h"

namespace tarvix::res {

enum class ControlKind {
  kPushButton,
  kDefPushButton,  // the default button (Enter clicks it)
  kEdit,
  kComboBox,  // editable drop-down
  kGroupBox,
  kStatic,   // a text label
  kPicture,  // shows the bitmap named by imageId
  kIcon,     // shows the icon named by imageId
  kTabControl,
  kCustom,      // a control of windowClass, made by the window that owns the template
  kStatusLine,  // a line of text along the window's bottom
};

// Style and state bits of a control.
enum ControlStyle : uint32_t {
  kNoStyle = 0,
  kDisabled = 1u << 0,
  kHidden = 1u << 1,
  kBorder = 1u << 2,
  kAutoHScroll = 1u << 3,
  kTabStop = 1u << 4,
  kSortedList = 1u << 5,
  kVScroll = 1u << 6,
  kDropList = 1u << 7,  // a combo box that only chooses from its list: no typing
};

struct ControlTemplate {
  int id;
  ControlKind kind;
  TemplateText text;
  int x, y, width, height;
  uint32_t style;
  int imageId = 0;                    // kPicture and kIcon
  std::string_view windowClass = {};  // kCustom
};

// Window style bits of a dialog.
enum DialogStyle : uint32_t {
  kPopup = 1u << 0,  // a top-level window
  kChild = 1u << 1,  // a child window without caption (the channel pages)
  kSystemMenu = 1u << 2,
  kResizable = 1u << 3,
  kModalFrame = 1u << 4,
  kVisible = 1u << 5,
  kAppWindow = 1u << 6,  // a taskbar button of its own
};

struct DialogTemplate {
  int id;
  TemplateText caption;
  int width, height;
  int fontPoints;
  std::string_view fontFace;
  uint32_t style;
  std::span<const ControlTemplate> controls;  // template order, which is also the tab order
};

// Controls that a window adds below its template's own: the window is `growth` dialog units
// taller to hold them, and nothing of the template moves. The main window's are the station's
// row (parts, the limits table, the trend's scale, the record folder, SPC) and the status line.
struct ControlsBelow {
  std::span<const ControlTemplate> controls;
  int growth = 0;
};
ControlsBelow FindControlsBelow(int templateId);

// nullptr for an unknown id.
const DialogTemplate* FindDialogTemplate(int id);
// Every template: the main window, its pages and every dialog of its own.
std::span<const DialogTemplate> AllDialogTemplates();
// The control `id` of `dialog`, or of the controls below it; nullptr when neither has it.
const ControlTemplate* FindControl(const DialogTemplate& dialog, int id);

// The string table, in the current language; empty for an unknown id.
std::string_view LoadString(int id);

}  // namespace tarvix::res
