#include "win32/dialog_template.h"

#include <commctrl.h>

#include <string>

#include "win32/wide_text.h"

namespace tarvix::win32 {
namespace {

// Predefined control classes by their ordinals.
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kEditClass = 0x0081;
constexpr WORD kStaticClass = 0x0082;
constexpr WORD kComboBoxClass = 0x0085;

class Writer {
 public:
  explicit Writer(std::vector<WORD>& words) : words_(words) {}
  void Word(WORD value) { words_.push_back(value); }
  void Dword(DWORD value) {
    Word(LOWORD(value));
    Word(HIWORD(value));
  }
  void Text(std::string_view utf8) {
    for (wchar_t c : Widen(utf8)) Word(static_cast<WORD>(c));
    Word(0);
  }
  void Text(const wchar_t* wide) {
    for (; *wide != L'\0'; ++wide) Word(static_cast<WORD>(*wide));
    Word(0);
  }
  void Ordinal(WORD value) {
    Word(0xFFFF);
    Word(value);
  }
  void AlignDword() {
    if (words_.size() % 2 != 0) Word(0);
  }

 private:
  std::vector<WORD>& words_;
};

DWORD DialogStyle(const res::DialogTemplate& dialog) {
  DWORD style = DS_SETFONT | DS_FIXEDSYS;  // the template's font, "MS Shell Dlg"
  if (dialog.style & res::kPopup) style |= WS_POPUP | WS_CAPTION;
  if (dialog.style & res::kChild) style |= WS_CHILD;
  if (dialog.style & res::kSystemMenu) style |= WS_SYSMENU;
  if (dialog.style & res::kResizable) style |= WS_THICKFRAME;
  if (dialog.style & res::kModalFrame) style |= DS_MODALFRAME;
  if (dialog.style & res::kVisible) style |= WS_VISIBLE;
  return style;
}

DWORD ControlStyle(const res::ControlTemplate& control) {
  DWORD style = WS_CHILD;
  if (!(control.style & res::kHidden)) style |= WS_VISIBLE;
  if (control.style & res::kDisabled) style |= WS_DISABLED;
  if (control.style & res::kBorder) style |= WS_BORDER;
  if (control.style & res::kTabStop) style |= WS_TABSTOP;
  if (control.style & res::kVScroll) style |= WS_VSCROLL;
  using res::ControlKind;
  switch (control.kind) {
    case ControlKind::kPushButton:
      return style | BS_PUSHBUTTON;
    case ControlKind::kDefPushButton:
      return style | BS_DEFPUSHBUTTON;
    case ControlKind::kEdit:
      return style | ES_LEFT | ((control.style & res::kAutoHScroll) ? ES_AUTOHSCROLL : 0);
    case ControlKind::kComboBox:
      // The sorted style is kept by the front end's own insertion under the Chinese collation
      // (win32_controls.cpp), not by CBS_SORT, which sorts by the user's locale.
      if (control.style & res::kDropList) return style | CBS_DROPDOWNLIST;
      return style | CBS_DROPDOWN | CBS_AUTOHSCROLL;
    case ControlKind::kGroupBox:
      return style | BS_GROUPBOX;
    case ControlKind::kStatic:
      return style | SS_LEFT;
    case ControlKind::kStatusLine:
      // SS_LEFT wraps at the window's edge; a path's "&" is a letter, not an underline.
      return style | SS_LEFT | SS_NOPREFIX;
    case ControlKind::kPicture:
      return style | SS_BITMAP;
    case ControlKind::kIcon:
      return style | SS_ICON;
    case ControlKind::kTabControl:
      // The window draws the tabs' texts: a marked page's number in red, which the tab
      // control itself cannot.
      return style | WS_CLIPSIBLINGS | TCS_OWNERDRAWFIXED;
    case ControlKind::kCustom:
      return style;
  }
  return style;
}

// Tab and the arrows reach the pages' controls through the tab control and the page.
constexpr DWORD kNavigatedParent = WS_EX_CONTROLPARENT;

void WriteControl(Writer& out, const res::ControlTemplate& control) {
  out.AlignDword();
  out.Dword(0);  // help id
  out.Dword(control.kind == res::ControlKind::kTabControl ? kNavigatedParent : 0);
  out.Dword(ControlStyle(control));
  for (int value : {control.x, control.y, control.width, control.height}) {
    out.Word(static_cast<WORD>(static_cast<short>(value)));
  }
  out.Dword(static_cast<DWORD>(control.id == res::kNoId ? -1 : control.id));
  using res::ControlKind;
  switch (control.kind) {
    case ControlKind::kPushButton:
    case ControlKind::kDefPushButton:
    case ControlKind::kGroupBox:
      out.Ordinal(kButtonClass);
      break;
    case ControlKind::kEdit:
      out.Ordinal(kEditClass);
      break;
    case ControlKind::kComboBox:
      out.Ordinal(kComboBoxClass);
      break;
    case ControlKind::kStatic:
    case ControlKind::kStatusLine:
    case ControlKind::kPicture:
    case ControlKind::kIcon:
      out.Ordinal(kStaticClass);
      break;
    case ControlKind::kTabControl:
      out.Text(WC_TABCONTROLW);
      break;
    case ControlKind::kCustom:
      out.Text(control.windowClass);
      break;
  }
  if (control.kind == ControlKind::kPicture || control.kind == ControlKind::kIcon) {
    out.Ordinal(static_cast<WORD>(control.imageId));  // the image resource of the executable
  } else {
    out.Text(res::Text(control.text));
  }
  out.Word(0);  // no creation data
}

}  // namespace

DialogTemplateBuffer::DialogTemplateBuffer(const res::DialogTemplate& dialog,
                                           std::span<const res::ControlTemplate> extra,
                                           int extraHeight) {
  Writer out(words_);
  out.Word(1);       // DLGTEMPLATEEX version
  out.Word(0xFFFF);  // its signature
  out.Dword(0);      // help id
  out.Dword(((dialog.style & res::kAppWindow) ? WS_EX_APPWINDOW : 0) |
            ((dialog.style & res::kChild) ? kNavigatedParent : 0));
  out.Dword(DialogStyle(dialog));
  out.Word(static_cast<WORD>(dialog.controls.size() + extra.size()));
  out.Word(0);
  out.Word(0);
  out.Word(static_cast<WORD>(dialog.width));
  out.Word(static_cast<WORD>(dialog.height + extraHeight));
  out.Word(0);  // no menu
  out.Word(0);  // the standard dialog class
  out.Text(res::Text(dialog.caption));
  out.Word(static_cast<WORD>(dialog.fontPoints));
  out.Word(FW_NORMAL);
  out.Word(MAKEWORD(FALSE, DEFAULT_CHARSET));  // not italic; the character set
  out.Text(dialog.fontFace);
  for (const res::ControlTemplate& control : dialog.controls) WriteControl(out, control);
  for (const res::ControlTemplate& control : extra) WriteControl(out, control);
}

bool IsSortedList(const res::DialogTemplate& dialog, int id) {
  const res::ControlTemplate* control = res::FindControl(dialog, id);
  return control != nullptr && (control->style & res::kSortedList) != 0;
}

}  // namespace tarvix::win32
