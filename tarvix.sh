#!/usr/bin/env bash
# Set-up and everyday commands:
#   ./tarvix.sh run [window options]
#   ./tarvix.sh test [--sanitize address|thread | --windows] [ctest arguments]
#   ./tarvix.sh package [--windows]
#   ./tarvix.sh fuzz [seconds]
#   ./tarvix.sh format       fails when a C++ source differs from what clang-format makes of it
#   ./tarvix.sh missing      the Debian packages that run, test and package still need
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="${TARVIX_BUILD_DIR:-$ROOT/build}"
JOBS="${TARVIX_JOBS:-$(nproc 2>/dev/null || echo 2)}"

PACKAGES=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  libmosquitto-dev mosquitto mosquitto-clients openssl
  qt6-base-dev qt6-charts-dev qt6-serialport-dev libqt6opengl6-dev qt6-qpa-plugins libgl-dev
  qt6-translations-l10n fonts-noto-cjk
  # a font whose lines are a leading apart, for the status line's layout tests
  fonts-dejavu-extra
  dpkg-dev desktop-file-utils file
  xvfb clang-format
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Prints each of the given packages that dpkg does not list as installed.
missing_packages() {
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
      echo "$pkg"
  done
}

# Installs those of the given packages that are missing.
install_missing() {
  local missing
  mapfile -t missing < <(missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] && return
  echo "tarvix: installing ${missing[*]}"
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "${missing[@]}"
  # apt installs a virtual or renamed package by another name, which dpkg then never lists:
  # every later run would install again.
  mapfile -t missing < <(missing_packages "${missing[@]}")
  if [ ${#missing[@]} -gt 0 ]; then
    echo "tarvix: apt-get ran, yet dpkg does not list ${missing[*]}; name the packages as" \
      "dpkg lists them" >&2
    exit 1
  fi
}

# Every package the script names with its installed version, or none.
installed_packages() {
  local names
  mapfile -t names < <(printf '%s\n' "${PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" \
    "${INSTALLER_PACKAGES[@]}" | sort -u)
  dpkg-query -W -f='${binary:Package} ${Version} ${db:Status-Abbrev}\n' "${names[@]}" \
    2>/dev/null || true
}

# Configures SOURCE into DIR with the given options when DIR has no build files yet, was
# configured with other options, or the packages the script names have changed since (a tool
# such as makensis installed after the folder was configured is looked for again); a fresh
# cache then, so an option left out takes its default and a tool not found before is found.
configure() {
  local source="$1" dir="$2"
  shift 2
  local options stamp="$dir/tarvix-options"
  options="$(printf '%s\n' "$source" "$@")
$(installed_packages)"
  if [ -f "$dir/build.ninja" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$options" ]; then
    return
  fi
  cmake --fresh -S "$source" -B "$dir" -G Ninja "$@"
  printf '%s\n' "$options" >"$stamp"
}

CMAKE_ARGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)

# Sanitizer builds live in folders of their own. Qt is not built with ThreadSanitizer, so
# the thread build covers the core (hub, monitor, simulator, command-line tool).
use_sanitizer() {
  case "$1" in
    address)
      BUILD="$ROOT/build-asan"
      CMAKE_ARGS+=(-DTARVIX_BENCH=OFF
        "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined")
      export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
      ;;
    thread)
      BUILD="$ROOT/build-tsan"
      CMAKE_ARGS+=(-DTARVIX_BENCH=OFF -DTARVIX_GUI=OFF "-DCMAKE_CXX_FLAGS=-fsanitize=thread")
      export TSAN_OPTIONS="halt_on_error=1 suppressions=$ROOT/tests/tsan-suppressions.txt"
      ;;
    *)
      echo "tarvix: --sanitize takes address or thread" >&2
      exit 2
      ;;
  esac
}

build() {
  configure "$ROOT" "$BUILD" "${CMAKE_ARGS[@]}"
  cmake --build "$BUILD" --parallel "$JOBS" "$@"
}

# The window against the simulated hub it carries inside (--demo).
run_window() {
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "tarvix: no display; on a headless machine try: xvfb-run -a ./tarvix.sh run" >&2
    exit 1
  fi
  install_missing "${PACKAGES[@]}"
  build
  exec "$BUILD/qt/tarvix" --demo "$@"
}

# libFuzzer on the receive path, the settings reader and the limits-file reader, each for the time
# given from its kept corpus; new finds go to build-fuzz/finds/<target>, the seeds stay as they are.
run_fuzz() {
  local seconds="${1:-60}"
  BUILD="$ROOT/build-fuzz"
  CMAKE_ARGS+=(-DCMAKE_CXX_COMPILER=clang++ -DTARVIX_FUZZ=ON -DTARVIX_GUI=OFF -DTARVIX_BENCH=OFF
    "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined")
  install_missing "${PACKAGES[@]}" clang
  build --target fuzz_receive fuzz_settings fuzz_limits
  local target corpus
  for target in receive settings limits; do
    corpus="$ROOT/tests/fuzz/corpus-$target"
    [ "$target" = receive ] && corpus="$ROOT/tests/fuzz/corpus"
    mkdir -p "$BUILD/finds/$target"
    echo "fuzz_$target: $seconds s"
    "$BUILD/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
      "$BUILD/finds/$target" "$corpus"
  done
}

# The committed sources against .clang-format; changes nothing.
check_format() {
  install_missing clang-format
  cd "$ROOT"
  git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
  echo "tarvix: $(git ls-files '*.cpp' '*.h' | wc -l) sources keep to .clang-format"
}

# Windows: the core, tarvix-cli, the window (tarvix.exe) and their tests cross-built with
# MinGW-w64 into build-win/ and run under wine, in a wine prefix of their own, against the
# Linux simulator on a COM port that wine maps to the simulator's pseudo-terminal. The window's
# tests run on a virtual X display, in Chinese.
WINDOWS_PACKAGES=(
  g++ cmake ninja-build libcli11-dev googletest libmosquitto-dev dpkg-dev
  g++-mingw-w64-x86-64-posix wine wine64
  xvfb xauth locales fonts-noto-cjk
)

# The Chinese locale the window's tests run in; wine takes the system's language from it.
make_chinese_locale() {
  locale -a 2>/dev/null | grep -qix 'zh_CN.utf8' && return
  as_root sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  as_root locale-gen >/dev/null
}

# A virtual X display for wine's windows; its number goes to DISPLAY, its process to WINDOWS_X.
start_virtual_display() {
  local fifo="$1/xvfb.display"
  rm -f "$fifo"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >"$1/xvfb.log" 2>&1 &
  WINDOWS_X=$!
  local number
  read -r number <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$number"
}

# The installer's maker, beside WINDOWS_PACKAGES, for `package --windows`.
INSTALLER_PACKAGES=(nsis)

# One wine server for every wine process of the run, in the prefix of build-win/; the caller's
# exit trap ends it with `wineserver -k`. Called again, it starts a new one. No add-on
# installers, and no menu entries on this machine for the shortcuts an installer makes.
start_wine() {
  export WINEPREFIX="$WINDOWS_BUILD/wine" WINEDEBUG=-all,err+all \
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  mkdir -p "$WINEPREFIX"
  wineserver -k 2>/dev/null || true  # one left by a run that was killed
  setsid wineserver -p </dev/null >"$WINDOWS_BUILD/wineserver.log" 2>&1
  [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >"$WINDOWS_BUILD/wineboot.log" 2>&1
  # The first process of a fresh server starts wine's services; programs started alongside
  # it now and then never exit, so one goes first, alone.
  wine cmd /c exit >/dev/null 2>&1
}

# GoogleTest from the sources Debian ships, built once per package version.
build_windows_gtest() {
  local win="$1" deps="$2" version
  version="$(dpkg-query -W -f='${Version}' googletest)"
  [ "$(cat "$deps/googletest.version" 2>/dev/null)" = "$version" ] && return
  rm -rf "$win/googletest"
  configure /usr/src/googletest "$win/googletest" \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$deps" >/dev/null
  cmake --build "$win/googletest" --parallel "$JOBS" --target install >/dev/null
  echo "$version" >"$deps/googletest.version"
}

# libmosquitto from the Debian source package of the installed version, built with MinGW as a
# static library without TLS (Debian has no OpenSSL for MinGW), threads or broker, once per
# version; tarvix-cli.exe then stays one file. The source comes through a private apt source
# list and private list and archive folders in build-win/deps, never the system's.
build_windows_mosquitto() {
  local win="$1" deps="$2" version top
  version="$(dpkg-query -W -f='${Version}' libmosquitto-dev)"
  [ "$(cat "$deps/mosquitto.version" 2>/dev/null)" = "$version" ] && return
  top="$win/deps/apt"
  mkdir -p "$top/srcparts" "$top/lists/partial" "$top/archives/partial"
  local uri
  uri="$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null)"
  printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' \
    "${uri:-http://deb.debian.org/debian}" "$(. /etc/os-release && echo "$VERSION_CODENAME")" \
    /usr/share/keyrings/debian-archive-keyring.gpg >"$top/srcparts/src.sources"
  local opts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$top/srcparts"
    -o Dir::State::Lists="$top/lists" -o Dir::Cache::Archives="$top/archives")
  apt-get "${opts[@]}" update -q >/dev/null
  local source="$win/deps/mosquitto-${version%%-*}"
  rm -rf "$source" "$win/deps/mosquitto-build"
  (cd "$win/deps" && apt-get "${opts[@]}" source --download-only "mosquitto=$version" >/dev/null 2>&1 &&
    dpkg-source -x "mosquitto_${version#*:}.dsc" "$source" >/dev/null)
  configure "$source" "$win/deps/mosquitto-build" \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps" -DWITH_STATIC_LIBRARIES=ON -DWITH_SHARED_LIBRARIES=OFF \
    -DWITH_TLS=OFF -DWITH_THREADING=OFF -DWITH_CJSON=OFF -DWITH_BROKER=OFF -DWITH_APPS=OFF \
    -DWITH_CLIENTS=OFF -DWITH_PLUGINS=OFF -DWITH_SOCKS=OFF -DWITH_SRV=OFF \
    -DWITH_UNIX_SOCKETS=OFF -DWITH_LIB_CPP=OFF -DDOCUMENTATION=OFF >/dev/null
  cmake --build "$win/deps/mosquitto-build" --parallel "$JOBS" --target libmosquitto_static >/dev/null
  mkdir -p "$deps/include" "$deps/lib"
  cp "$source/include/mosquitto.h" "$source/include/mqtt_protocol.h" "$deps/include/"
  cp "$win/deps/mosquitto-build/lib/libmosquitto_static.a" "$deps/lib/"
  echo "$version" >"$deps/mosquitto.version"
}

# The MinGW build in build-win/, configured with GoogleTest, CLI11 and libmosquitto for Windows
# beside it.
WINDOWS_BUILD="$ROOT/build-win"
configure_windows() {
  local win="$WINDOWS_BUILD" deps="$WINDOWS_BUILD/mingw-deps"
  build_windows_gtest "$win" "$deps"
  build_windows_mosquitto "$win" "$deps"
  # CLI11 is header-only; its own config file, reached through this prefix, points at it.
  mkdir -p "$deps/include" "$deps/share/cmake/CLI11"
  ln -sfn /usr/include/CLI "$deps/include/CLI"
  ln -sf /usr/share/cmake/CLI11/CLI11Config*.cmake "$deps/share/cmake/CLI11/"
  configure "$ROOT" "$win" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DTARVIX_WINDOWS_DEPS="$deps" -DTARVIX_WINEPREFIX="$win/wine" \
    -DTARVIX_GUI=OFF -DTARVIX_BENCH=OFF
}

test_windows() {
  local win="$WINDOWS_BUILD"
  local run="$win/run"
  install_missing "${WINDOWS_PACKAGES[@]}"
  make_chinese_locale
  configure_windows

  # The windows go to a display of their own.
  unset WAYLAND_DISPLAY
  WINDOWS_SIM="" WINDOWS_X=""
  trap 'if [ -n "$WINDOWS_SIM" ]; then kill "$WINDOWS_SIM" || true; wait "$WINDOWS_SIM" || true; fi
        rm -f "$WINDOWS_BUILD/wine/dosdevices/com5" "$WINDOWS_BUILD/wine/dosdevices/com12"
        wineserver -k 2>/dev/null || true
        if [ -n "$WINDOWS_X" ]; then kill "$WINDOWS_X" || true; wait "$WINDOWS_X" || true; fi' EXIT
  start_virtual_display "$win"
  start_wine
  # No window manager runs on the virtual display: unmanaged windows spare wine its wait of
  # two seconds for one whenever a window is hidden.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1

  cmake --build "$win" --parallel "$JOBS"
  # The build runs the test programs for their lists of tests. In a fresh prefix these first
  # processes leave wine's services half started (RpcSs fails), and every window test after
  # them then waits 7 s or more; a new server starts the services afresh.
  start_wine

  # The simulator from the Linux build when there is one; otherwise a build of it alone.
  local simBuild="$BUILD"
  if [ ! -f "$BUILD/build.ninja" ]; then
    simBuild="$win/hubsim"
    configure "$ROOT" "$simBuild" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTARVIX_GUI=OFF -DTARVIX_BENCH=OFF -DTARVIX_TESTS=OFF >/dev/null
  fi
  cmake --build "$simBuild" --parallel "$JOBS" --target tarvix-hubsim

  rm -rf "$run"
  mkdir -p "$run"
  # Replies paced at line speed, so the port's waits are tried as a real hub tries them.
  "$simBuild/sim/tarvix-hubsim" --pace --link "$run/hub" >"$run/hubsim.out" &
  WINDOWS_SIM=$!
  for _ in $(seq 200); do [ -s "$run/hubsim.out" ] && break; sleep 0.05; done
  local slave
  slave="$(cut -d' ' -f1 "$run/hubsim.out")"
  [ -e "$slave" ] || { echo "tarvix: the simulator did not start" >&2; exit 1; }
  ln -sfn "$slave" "$WINEPREFIX/dosdevices/com5"
  ln -sfn "$slave" "$WINEPREFIX/dosdevices/com12"
  echo "tarvix: simulated hub on $slave, COM5 and COM12 under wine"

  # The tests include the programs end to end (WindowsAcceptance.*, tests/win32/acceptance.sh).
  (cd "$win" && TARVIX_TEST_PORT=COM5 TARVIX_TEST_PORT_HIGH=COM12 \
    ctest --output-on-failure --parallel "$JOBS" --timeout 300 "$@")
}

# The Debian package of build/, made with cpack and checked.
package_linux() {
  install_missing "${PACKAGES[@]}"
  build
  "$ROOT/packaging/make_debian_package.sh" cpack "$BUILD/CPackConfig.cmake" "$BUILD/packages"
}

# The installer and the portable zip of build-win/, then the installer tried under wine.
package_windows() {
  install_missing "${WINDOWS_PACKAGES[@]}" "${INSTALLER_PACKAGES[@]}"
  configure_windows
  cmake --build "$WINDOWS_BUILD" --parallel "$JOBS" --target windows-packages
  # The installer runs silently: no window, no display.
  unset DISPLAY WAYLAND_DISPLAY
  trap 'wineserver -k 2>/dev/null || true' EXIT
  start_wine
  "$ROOT/packaging/check_windows_packages.sh" "$WINDOWS_BUILD/packaging/packages" \
    "$WINDOWS_BUILD/packaging/packaged-programs.txt"
}

case "${1:-}" in
  fuzz)
    shift
    run_fuzz "$@"
    ;;
  run)
    shift
    run_window "$@"
    ;;
  test)
    shift
    if [ "${1:-}" = "--windows" ]; then
      shift
      test_windows "$@"
      exit
    fi
    if [ "${1:-}" = "--sanitize" ]; then
      use_sanitizer "${2:-}"
      shift 2
    fi
    install_missing "${PACKAGES[@]}"
    build
    cd "$BUILD"
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$JOBS" --timeout 300 "$@"
    ;;
  package)
    shift
    if [ "${1:-}" = "--windows" ]; then
      package_windows
    else
      package_linux
    fi
    ;;
  format)
    check_format
    ;;
  missing)
    missing_packages "${PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" "${INSTALLER_PACKAGES[@]}" |
      sort -u
    ;;
  *)
    echo "usage: $0 run | test [--sanitize address|thread | --windows] [ctest arguments]" \
      "| package [--windows] | fuzz [seconds] | format | missing" >&2
    exit 2
    ;;
esac
