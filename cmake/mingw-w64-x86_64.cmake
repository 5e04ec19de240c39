# Cross-building for 64-bit Windows with Debian's MinGW-w64 (the POSIX-threads flavour, which
# std::thread needs). Executables link statically, so they run under wine without DLLs.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DTARVIX_WINDOWS_DEPS=<prefix> ...
#
# TARVIX_WINDOWS_DEPS is the prefix holding GoogleTest and CLI11 for this target;
# TARVIX_WINEPREFIX, if set, is the wine prefix in which test discovery and ctest run them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARVIX_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARVIX_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVIX_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TARVIX_MINGW}-windres)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Try-compiles see the toolchain's variables only when told to.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARVIX_WINDOWS_DEPS TARVIX_WINEPREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${TARVIX_MINGW})
if(TARVIX_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${TARVIX_WINDOWS_DEPS})
  list(APPEND CMAKE_PREFIX_PATH ${TARVIX_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test discovery and ctest run the executables under wine, in the given prefix; without one,
# wine would make its default prefix in the home directory. Wine's error messages stay on:
# when wine cannot start or serve a program, they are all that says why.
# wine-run.sh tries a start again that wine's loader could not make.
set(TARVIX_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
if(TARVIX_WINEPREFIX)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${TARVIX_WINEPREFIX} WINEDEBUG=-all,err+all
                                    ${TARVIX_WINE_RUN})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all,err+all ${TARVIX_WINE_RUN})
endif()
