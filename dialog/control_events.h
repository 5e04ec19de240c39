// The window's events, described once: which control's event runs which handler of the logic.
// A front end forwards every event of its controls to CTarvixDlg::OnControlEvent and names no
// handler; a new button is a line in its template and a row here.
#pragma once

#include <span>

#include "dialog/dialog_controls.h"

namespace tarvix::dialog {

class CTarvixDlg;

struct EventRoute {
  ControlId control;
  EventKind kind;
  // The control is passed on, so that one handler serves a row of alike controls.
  void (*handle)(CTarvixDlg& dialog, ControlId control);
};

// Every event of the main window and its pages that does something.
std::span<const EventRoute> WindowEvents();

// The row for `control` and `kind`, or nullptr.
const EventRoute* FindRoute(std::span<const EventRoute> routes, ControlId control, EventKind kind);

}  // namespace tarvix::dialog
