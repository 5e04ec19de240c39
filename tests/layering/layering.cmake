# Fails when a layer reaches above itself. The hub link stands alone (a file of hub/ includes
# nothing of the project outside hub/), and the monitor knows nothing of the front ends (no file
# of monitor/ includes a view, dialog/, cli/ or sim/). The window's logic in dialog/ is written
# once for both views: it includes neither of them nor any toolkit (Qt, Windows), and the Qt view
# (qt/) and the Win32 view (win32/) stay apart. The command-line tool includes no view and no
# dialog/; the settings stand on hub/ and monitor/ alone, the simulator on hub/, and the MQTT
# publisher on hub/, monitor/ and gauge/ (for a part's payload). The gauge station's logic
# (gauge/) stands on hub/, monitor/ and settings/, beneath every front end. Other system headers
# are anyone's.
#
#   cmake -DROOT=<source folder> -P layering.cmake
#
# Quoted includes resolve against the including file's folder, then against ROOT, as the build
# finds them; angle includes belong to the project when they start with one of its folders.
cmake_minimum_required(VERSION 3.25)

if(NOT IS_DIRECTORY "${ROOT}")
  message(FATAL_ERROR "layering: ROOT must name the source folder (got '${ROOT}')")
endif()
get_filename_component(ROOT "${ROOT}" REALPATH)

# Layer, then what it may include: "only" the listed folders, or "not" the listed folders;
# after a bar, a pattern of included paths that the layer may not name at all.
set(rules
  "hub only hub"
  "settings only settings hub monitor"
  "gauge only gauge hub monitor settings"
  "monitor not qt win32 dialog settings publish gauge cli sim"
  "dialog not qt win32 cli sim|^Q|[Ww]indows"
  "qt not win32"
  "win32 not qt"
  "cli not qt win32 dialog"
  "sim only hub sim"
  "publish only hub monitor gauge publish"
)

# The project's own folders: an angle include starting with one of these is the project's.
file(GLOB children LIST_DIRECTORIES true RELATIVE "${ROOT}" "${ROOT}/*")
set(projectFolders "")
foreach(child IN LISTS children)
  if(IS_DIRECTORY "${ROOT}/${child}" AND NOT child MATCHES "^(\\.|build)")
    list(APPEND projectFolders "${child}")
  endif()
endforeach()

# The top folder of the project file that `included` names from `file`, or "" for a system one.
function(included_folder file included quoted out)
  set(folder "")
  get_filename_component(fileDir "${ROOT}/${file}" DIRECTORY)
  set(candidates "")
  if(quoted)
    list(APPEND candidates "${fileDir}/${included}")
  endif()
  list(APPEND candidates "${ROOT}/${included}")
  foreach(candidate IN LISTS candidates)
    cmake_path(NORMAL_PATH candidate)
    cmake_path(IS_PREFIX ROOT "${candidate}" inside)
    if(inside AND (EXISTS "${candidate}" OR NOT quoted))
      file(RELATIVE_PATH relative "${ROOT}" "${candidate}")
      string(REGEX REPLACE "/.*" "" top "${relative}")
      if(top IN_LIST projectFolders AND NOT relative STREQUAL top)
        set(folder "${top}")
        break()
      endif()
    endif()
  endforeach()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

set(broken 0)
set(checked 0)
foreach(rule IN LISTS rules)
  set(banned "")
  if(rule MATCHES "^([^|]*)\\|(.*)$")
    set(rule "${CMAKE_MATCH_1}")
    set(banned "${CMAKE_MATCH_2}")
  endif()
  string(REPLACE " " ";" rule "${rule}")
  list(POP_FRONT rule layer kind)
  file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.hpp"
       "${ROOT}/${layer}/*.c" "${ROOT}/${layer}/*.cc" "${ROOT}/${layer}/*.cpp")
  list(SORT files)
  foreach(file IN LISTS files)
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "include[ \t]*([<\"])([^>\"]+)" directive "${line}")
      set(included "${CMAKE_MATCH_2}")
      set(quoted OFF)
      if(CMAKE_MATCH_1 STREQUAL "\"")
        set(quoted ON)
      endif()
      string(STRIP "${line}" shown)
      if(NOT banned STREQUAL "" AND included MATCHES "${banned}")
        message("layering: ${file}: '${shown}' names a toolkit in ${layer}/")
        math(EXPR broken "${broken} + 1")
        continue()
      endif()
      included_folder("${file}" "${included}" ${quoted} folder)
      if(folder STREQUAL "")
        continue()
      endif()
      list(FIND rule "${folder}" found)
      set(listed ON)
      if(found EQUAL -1)
        set(listed OFF)
      endif()
      if((kind STREQUAL "only" AND NOT listed) OR (kind STREQUAL "not" AND listed))
        message("layering: ${file}: '${shown}' reaches ${folder}/ from ${layer}/")
        math(EXPR broken "${broken} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(broken GREATER 0)
  message(FATAL_ERROR "layering: ${broken} include(s) break the layers")
endif()
message("layering: ${checked} files keep to their layers")
