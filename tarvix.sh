#!/usr/bin/env bash
# Set-up and everyday commands: ./tarvix.sh run | test [ctest args...]
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="${TARVIX_BUILD_DIR:-$ROOT/build}"
JOBS="$(nproc 2>/dev/null || echo 2)"

PACKAGES=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  qt6-base-dev libqt6charts6-dev libqt6serialport6-dev libqt6opengl6-dev qt6-qpa-plugins libgl-dev
  qt6-translations-l10n fonts-noto-cjk
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() {
  local missing=()
  for pkg in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$pkg")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "tarvix: installing ${missing[*]}"
    as_root apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
      "${missing[@]}"
  fi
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
      export TSAN_OPTIONS="halt_on_error=1"
      ;;
    *)
      echo "tarvix: --sanitize takes address or thread" >&2
      exit 2
      ;;
  esac
}

build() {
  if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja "${CMAKE_ARGS[@]}"
  fi
  cmake --build "$BUILD" --parallel "$JOBS"
}

# The window against the simulated hub it carries inside (--demo).
run_window() {
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "tarvix: no display; on a headless machine try: xvfb-run -a ./tarvix.sh run" >&2
  fi
  "$BUILD/ui/tarvix" --demo "$@"
}

# libFuzzer on the receive path; new finds go to build-fuzz/finds, the kept seeds stay as they are.
run_fuzz() {
  local seconds="${1:-60}"
  BUILD="$ROOT/build-fuzz"
  CMAKE_ARGS+=(-DCMAKE_CXX_COMPILER=clang++ -DTARVIX_FUZZ=ON -DTARVIX_GUI=OFF -DTARVIX_BENCH=OFF
    "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined")
  PACKAGES+=(clang)
  install_missing
  if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja "${CMAKE_ARGS[@]}"
  fi
  cmake --build "$BUILD" --parallel "$JOBS" --target fuzz_receive
  mkdir -p "$BUILD/finds"
  "$BUILD/tests/fuzz/fuzz_receive" -max_total_time="$seconds" -print_final_stats=1 \
    "$BUILD/finds" "$ROOT/tests/fuzz/corpus"
}

case "${1:-}" in
  fuzz)
    shift
    run_fuzz "$@"
    ;;
  run)
    shift
    install_missing
    build
    run_window "$@"
    ;;
  test)
    shift
    if [ "${1:-}" = "--sanitize" ]; then
      use_sanitizer "${2:-}"
      shift 2
    fi
    install_missing
    build
    cd "$BUILD"
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$JOBS" --timeout 300 "$@"
    ;;
  *)
    echo "usage: $0 run | test [--sanitize address|thread] [ctest arguments] | fuzz [seconds]" >&2
    exit 2
    ;;
esac
