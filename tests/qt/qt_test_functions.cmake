# Writes a ctest file with one test per test function of a Qt Test executable, so that each
# function gets a time-out of its own and a hang names the function. Run after each build of
# the executable, which lists its functions itself (-functions).
#
#   cmake -DEXECUTABLE=... -DNAME=... -DOUT=... -DTIMEOUT=... -DENVIRONMENT=... -P qt_test_functions.cmake
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${ENVIRONMENT} ${EXECUTABLE} -functions
  OUTPUT_VARIABLE listed
  ERROR_VARIABLE errors
  RESULT_VARIABLE status
  TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} -functions failed (${status}):\n${errors}")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listed}")
if(NOT functions)
  message(FATAL_ERROR "${EXECUTABLE} -functions listed no test function:\n${listed}${errors}")
endif()
set(tests "")
foreach(function IN LISTS functions)
  string(REPLACE "()" "" function "${function}")
  string(APPEND tests
         "add_test([=[${NAME}.${function}]=] [=[${EXECUTABLE}]=] [=[${function}]=])\n"
         "set_tests_properties([=[${NAME}.${function}]=] PROPERTIES\n"
         "  ENVIRONMENT [=[${ENVIRONMENT}]=] TIMEOUT ${TIMEOUT})\n")
endforeach()
file(WRITE "${OUT}" "${tests}")
