#!/usr/bin/env bash
# Makes the Debian package of a build and checks it: the files it holds and nothing else,
# its control fields, its desktop entry, and that the packaged programs start.
#
#   make_debian_package.sh CPACK CPACK-CONFIG OUT-FOLDER
#
# Prints the package's path last.
set -euo pipefail

cpack="$1" config="$2" out="$3"

# The tools cpack and the checks call, each with the Debian package that brings it (the set-up
# of ./tarvix.sh installs them): named here, rather than as a failure deep in cpack's log.
absent=()
for tool in dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev file:file desktop-file-validate:desktop-file-utils; do
  command -v "${tool%%:*}" >/dev/null || absent+=("${tool%%:*} (package ${tool#*:})")
done
if [ ${#absent[@]} -gt 0 ]; then
  echo "package: not installed: ${absent[*]}" >&2
  exit 1
fi
rm -rf "$out"
mkdir -p "$out"
"$cpack" --config "$config" -B "$out" >"$out/cpack.log" 2>&1 || {
  cat "$out/cpack.log" >&2
  exit 1
}
debs=("$out"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || {
  echo "package: cpack made ${debs[*]}, not one package" >&2
  exit 1
}
deb="${debs[0]}"

failures=0
fail() {
  echo "package: ${deb##*/}: $*" >&2
  failures=$((failures + 1))
}

# Every file with its mode; directories aside, nothing else may be in the package.
expected=(
  "-rwxr-xr-x ./usr/bin/tarvix"
  "-rwxr-xr-x ./usr/bin/tarvix-cli"
  "-rwxr-xr-x ./usr/bin/tarvix-hubsim"
  "-rw-r--r-- ./usr/share/applications/tarvix.desktop"
)
for size in 16 24 32 48 256; do
  expected+=("-rw-r--r-- ./usr/share/icons/hicolor/${size}x${size}/apps/tarvix.png")
done
contents="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $6 }' | sort)"
wanted="$(printf '%s\n' "${expected[@]}" | sort)"
if [ "$contents" != "$wanted" ]; then
  fail "holds other files than expected:"
  diff <(echo "$wanted") <(echo "$contents") | sed -n 's/^[<>]/    &/p' >&2 || true
fi

# Control fields: name, version, architecture, and what the programs need to run.
field() { dpkg-deb -f "$deb" "$1"; }
# The package names of a relation field, one a line, versions and alternatives' bars aside.
names() { field "$1" | tr ',|' '\n\n' | sed 's/^ *//; s/[ (].*//'; }
[ "$(field Package)" = tarvix ] || fail "Package is '$(field Package)'"
[ -n "$(field Version)" ] || fail "no Version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
  fail "Architecture is '$(field Architecture)'"
# The window's layout is measured in Noto Sans CJK: a station installed without recommendations
# must get it all the same.
for need in libc6 libstdc++6 libqt6core6 libqt6widgets6 libqt6charts6 qt6-qpa-plugins \
  fonts-noto-cjk; do
  names Depends | grep -qxF "$need" || fail "Depends lacks $need"
done
names Recommends | grep -qxF qt6-translations-l10n || fail "Recommends lacks qt6-translations-l10n"
dpkg-deb -I "$deb" >/dev/null || fail "dpkg-deb cannot read its control part"
# apt show and dpkg -s print the long description as it stands: lines that fit a terminal.
long="$(field Description | tail -n +2)"
[ -n "$long" ] || fail "no long description"
wide="$(awk 'length > 80' <<<"$long")"
[ -z "$wide" ] || fail "long description has lines over 80 characters: ${wide:0:60}..."

# The desktop entry is valid and names a packaged program and a packaged icon.
root="$out/root"
dpkg-deb -x "$deb" "$root"
entry="$root/usr/share/applications/tarvix.desktop"
if [ -f "$entry" ]; then
  report="$(desktop-file-validate "$entry" 2>&1)" || fail "desktop entry: $report"
  [ -z "$report" ] || fail "desktop entry: $report"
  exec_program="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")"
  [ -x "$root/usr/bin/$exec_program" ] || fail "desktop entry runs '$exec_program', not packaged"
  icon="$(sed -n 's/^Icon=//p' "$entry")"
  [ -f "$root/usr/share/icons/hicolor/48x48/apps/$icon.png" ] ||
    fail "desktop entry shows icon '$icon', not packaged"
fi

# A program that loads libmosquitto when it publishes names it inside; dpkg-shlibdeps sees
# only linked libraries, so the package must name it itself.
for program in tarvix tarvix-cli; do
  if [ -f "$root/usr/bin/$program" ] && grep -qF libmosquitto.so.1 "$root/usr/bin/$program"; then
    names Depends | grep -qxF libmosquitto1 || fail "Depends lacks libmosquitto1, which $program loads"
  fi
done

# The packaged programs start and answer --help with the system's libraries alone, the window
# too where there is no display, as in a shell over ssh.
for program in tarvix tarvix-cli tarvix-hubsim; do
  if [ -x "$root/usr/bin/$program" ] &&
    ! env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/$program" --help \
      >"$out/$program.help" 2>&1; then
    fail "usr/bin/$program --help failed: $(head -3 "$out/$program.help")"
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "package: $failures check(s) failed" >&2
  exit 1
fi
echo "package: ${#expected[@]} files, desktop entry valid, programs start: $deb"
