# The layering check against small trees, each a clean tree plus one file: it must pass or fail
# as the case says, and a failure must name the file.
#
#   cmake -DWORK=<scratch folder> -P layering_selftest.cmake
cmake_minimum_required(VERSION 3.25)

set(check "${CMAKE_CURRENT_LIST_DIR}/layering.cmake")

# name | pass or fail | the added file | its include line
set(cases
  "clean tree|pass||"
  "hub includes its own folder|pass|hub/port.cpp|#include \"hub/frames.h\""
  "hub includes a neighbour by its bare name|pass|hub/port.cpp|#include \"frames.h\""
  "hub includes system headers|pass|hub/port.cpp|#include <vector>"
  "hub includes a quoted header the project lacks|pass|hub/port.cpp|#include \"gtest/gtest.h\""
  "a commented-out include|pass|hub/port.cpp|// #include \"monitor/state.h\""
  "monitor includes hub|pass|monitor/loop.cpp|#include \"hub/frames.h\""
  "monitor includes res|pass|monitor/loop.cpp|#include \"res/strings.h\""
  "hub includes monitor|fail|hub/port.cpp|#include \"monitor/state.h\""
  "hub includes res|fail|hub/port.h|#include \"res/strings.h\""
  "hub includes monitor in angle brackets|fail|hub/port.cpp|#include <monitor/state.h>"
  "hub includes a monitor header yet to come|fail|hub/port.cpp|#include <monitor/later.h>"
  "hub climbs out by a relative path|fail|hub/port.cpp|#include \"../monitor/state.h\""
  "a nested hub file climbs out|fail|hub/win/port.cpp|#include \"../../sim/hub.h\""
  "spaces inside the directive|fail|hub/port.cpp|  #  include   \"qt/window.h\""
  "monitor includes the Qt view|fail|monitor/loop.cpp|#include \"qt/window.h\""
  "monitor includes the Qt chart|fail|monitor/loop.h|#include \"qt/trend.h\""
  "monitor includes cli|fail|monitor/loop.cpp|#include \"cli/commands.h\""
  "monitor includes sim|fail|monitor/loop.cpp|#include <sim/hub.h>"
  "the window's logic includes hub and monitor|pass|dialog/dlg.cpp|#include \"monitor/state.h\""
  "the window's logic includes the Qt view|fail|dialog/dlg.cpp|#include \"qt/window.h\""
  "the window's logic includes the Win32 view|fail|dialog/dlg.h|#include \"win32/view.h\""
  "the window's logic includes Qt|fail|dialog/dlg.cpp|#include <QString>"
  "the window's logic includes a Qt module path|fail|dialog/dlg.cpp|#include <QtCore/QString>"
  "the window's logic includes Windows|fail|dialog/dlg.cpp|#include <windows.h>"
  "the window's logic includes the hub's Windows header|fail|dialog/dlg.cpp|#include \"hub/windows_api.h\""
  "the Qt view includes the Win32 view|fail|qt/window.cpp|#include \"win32/view.h\""
  "the Qt chart includes the Win32 view|fail|qt/trend.cpp|#include \"win32/view.h\""
  "the Win32 view includes the Qt view|fail|win32/view.cpp|#include \"qt/window.h\""
  "the Win32 view includes Windows and the logic|pass|win32/view.cpp|#include <windows.h>"
  "monitor includes the window's logic|fail|monitor/loop.cpp|#include \"dialog/dlg.h\""
  "monitor includes the Win32 view|fail|monitor/loop.cpp|#include \"win32/view.h\""
  "the tool includes monitor and hub|pass|cli/main.cpp|#include \"monitor/state.h\""
  "the tool includes the Qt view|fail|cli/main.cpp|#include \"qt/window.h\""
  "the tool includes the window's logic|fail|cli/main.cpp|#include \"dialog/dlg.h\""
  "the tool includes the Win32 view|fail|cli/main.cpp|#include <win32/view.h>"
  "the simulator includes hub|pass|sim/pty.cpp|#include \"hub/frames.h\""
  "the simulator includes monitor|fail|sim/pty.cpp|#include \"monitor/state.h\""
  "the simulator includes the tool|fail|sim/pty.cpp|#include \"cli/commands.h\""
  "the publisher includes monitor|pass|publish/mqtt.cpp|#include \"monitor/state.h\""
  "the publisher includes a part|pass|publish/mqtt.cpp|#include \"gauge/part.h\""
  "the publisher includes the tool|fail|publish/mqtt.cpp|#include \"cli/commands.h\""
  "the publisher includes the window's logic|fail|publish/mqtt.h|#include \"dialog/dlg.h\""
  "the publisher includes the Qt view|fail|publish/mqtt.cpp|#include <qt/window.h>"
  "the gauge includes monitor and hub|pass|gauge/part.cpp|#include \"monitor/state.h\""
  "the gauge includes the window's logic|fail|gauge/part.cpp|#include \"dialog/dlg.h\""
  "the gauge includes the tool|fail|gauge/spc.h|#include \"cli/commands.h\""
  "the gauge includes the Qt view|fail|gauge/part.cpp|#include <qt/window.h>"
  "the gauge includes the simulator|fail|gauge/part.cpp|#include \"sim/hub.h\""
)

set(failures 0)
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 expect)
  list(GET case 2 added)
  list(GET case 3 line)
  set(root "${WORK}/case${index}")
  math(EXPR index "${index} + 1")
  file(REMOVE_RECURSE "${root}")
  file(WRITE "${root}/hub/frames.h" "#pragma once\n#include <cstdint>\n")
  file(WRITE "${root}/hub/frames.cpp" "#include \"hub/frames.h\"\n")
  file(WRITE "${root}/monitor/state.h" "#pragma once\n#include \"hub/frames.h\"\n")
  file(WRITE "${root}/hub/windows_api.h" "#pragma once\n")
  foreach(header qt/window.h qt/trend.h cli/commands.h sim/hub.h res/strings.h win32/view.h
                 dialog/dlg.h)
    file(WRITE "${root}/${header}" "#pragma once\n")
  endforeach()
  if(NOT added STREQUAL "")
    file(WRITE "${root}/${added}" "${line}\nint x;\n")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -DROOT=${root} -P "${check}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expect STREQUAL "pass" AND NOT result EQUAL 0)
    message("layering self-test: '${name}' failed a tree that keeps the layers:\n${output}")
    math(EXPR failures "${failures} + 1")
  elseif(expect STREQUAL "fail" AND (result EQUAL 0 OR NOT output MATCHES "${added}"))
    message("layering self-test: '${name}' was not caught by name:\n${output}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
list(LENGTH cases total)
if(failures GREATER 0)
  message(FATAL_ERROR "layering self-test: ${failures} of ${total} cases wrong")
endif()
message("layering self-test: ${total} cases right")
