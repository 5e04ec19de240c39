#!/usr/bin/env bash
# Checks the Windows packages: the portable zip holds the programs and nothing else; the
# installer asks for no administrator, installs them for the user with their Start-menu
# entries and uninstaller, the installed tarvix-cli.exe runs, and the uninstaller takes it all
# away again; neither an install nor an uninstall ends as a success while the window runs; and
# installed into a folder of other programs' files, it leaves those as they were. Runs the
# installer under wine, in the WINEPREFIX of the caller's running server, and the window on a
# virtual display of its own (Xvfb).
#
#   check_windows_packages.sh PACKAGES-FOLDER PROGRAMS-LIST
set -euo pipefail

folder="$1"
mapfile -t programs <"$2"

failures=0
fail() {
  echo "windows packages: $*" >&2
  failures=$((failures + 1))
}

one() {
  local found=("$@")
  [ ${#found[@]} -eq 1 ] && [ -f "${found[0]}" ] || {
    echo "windows packages: not one file in ${found[*]}" >&2
    exit 1
  }
  echo "${found[0]}"
}
setup="$(one "$folder"/tarvix-setup-*.exe)"
zip="$(one "$folder"/tarvix-*-windows-x64.zip)"
version="${setup##*/tarvix-setup-}"
version="${version%.exe}"

# The zip: one folder with the programs.
held="$(cmake -E tar tf "$zip" | grep -v '/$' | sort)"
wanted="$(printf "tarvix-$version/%s\n" "${programs[@]}" | sort)"
[ "$held" = "$wanted" ] || fail "${zip##*/} holds '$held', not '$wanted'"

# The installer's manifest runs it as the user who starts it.
grep -qa 'level="asInvoker"' "$setup" || fail "${setup##*/} asks for elevation"

# Where wine keeps this user's folders, as Unix paths.
windows_folder() { winepath -u "$(wine cmd /c echo "%$1%" | tr -d '\r')"; }
local_data="$(windows_folder LOCALAPPDATA)"
start_menu="$(windows_folder APPDATA)/Microsoft/Windows/Start Menu/Programs/Tarvix"
install="$local_data/Programs/Tarvix"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvix'
rm -rf "$install" "$start_menu"
# No listing, and no folder of an earlier install that the installer would take by default.
for stale in "$key" 'HKCU\Software\Tarvix'; do
  wine reg delete "$stale" /f >/dev/null 2>&1 || true
done

# An install of the days when the uninstaller was uninstall.exe, as its listing named it.
mkdir -p "$install"
echo earlier >"$install/uninstall.exe"
wine reg add "$key" /v UninstallString /d "\"$(winepath -w "$install")\\uninstall.exe\"" /f \
  >/dev/null 2>&1

# The uninstaller that Windows runs for the listing, as a Unix path.
listed_uninstaller() {
  local value
  value="$(wine reg query "$key" /v UninstallString 2>/dev/null | tr -d '\r' |
    sed -n 's/.*REG_SZ *"\(.*\)".*/\1/p')"
  [ -n "$value" ] && winepath -u "$value"
}

wine "$setup" /S || fail "${setup##*/} /S exited with status $?"
shortcuts=(tarvix-cli.lnk)
[[ " ${programs[*]} " == *" tarvix.exe "* ]] && shortcuts+=(Tarvix.lnk)
for program in "${programs[@]}"; do
  [ -f "$install/$program" ] || fail "not installed: $install/$program"
done
for shortcut in "${shortcuts[@]}"; do
  [ -f "$start_menu/$shortcut" ] || fail "no Start-menu entry $start_menu/$shortcut"
done
uninstaller="$(listed_uninstaller)" || fail "Windows does not list it: $key"
[ "${uninstaller%/*}" = "$install" ] && [ -f "$uninstaller" ] ||
  fail "the listing runs '$uninstaller', not an uninstaller in $install"
[ ! -e "$install/uninstall.exe" ] || fail "the earlier install's uninstall.exe is left"
[ ! -e "$(winepath -u 'C:\Program Files')/Tarvix" ] || fail "wrote into Program Files"
help="$(wine "$install/tarvix-cli.exe" --help 2>&1)" || fail "installed tarvix-cli.exe --help failed"
grep -q 'Usage' <<<"$help" || fail "installed tarvix-cli.exe --help said: $help"

# Uninstalls through the listing; _?= keeps the uninstaller in place, so wine waits for it (it
# cannot remove itself then). Then nothing of the programs, the Start menu or the listing is left.
uninstall_all() {
  local folder="$1" uninstaller
  uninstaller="$(listed_uninstaller)" || {
    fail "Windows does not list it, so it cannot be uninstalled: $key"
    return
  }
  wine "$uninstaller" /S "_?=$(winepath -w "$folder")" ||
    fail "${uninstaller##*/} /S exited with status $?"
  for program in "${programs[@]}"; do
    [ ! -e "$folder/$program" ] || fail "left after uninstall: $folder/$program"
  done
  [ ! -e "$start_menu" ] || fail "left after uninstall: $start_menu"
  ! wine reg query "$key" >/dev/null 2>&1 || fail "still listed after uninstall: $key"
  rm -f "$uninstaller"
}
# A window left open, on a virtual display of this check's own: Windows keeps a running
# program's file, so an install over it and an uninstall under it must fail, not end as a
# success with the program left behind, and the uninstall must keep the listing for a later try.
window_pid="" display_pid=""
trap 'for pid in $window_pid $display_pid; do kill "$pid" 2>/dev/null || true; done' EXIT
if [[ " ${programs[*]} " == *" tarvix.exe "* ]] && ! command -v Xvfb >/dev/null; then
  fail "Xvfb (package xvfb) is not installed: the installer cannot be tried over a running window"
elif [[ " ${programs[*]} " == *" tarvix.exe "* ]]; then
  fifo="$(mktemp -u)"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  display_pid=$!
  read -r display <"$fifo"
  rm -f "$fifo"
  # A desktop of its own: the server's default one was made without a display by the install.
  DISPLAY=":$display" wine explorer /desktop=tarvix-check,1280x1024 "$install/tarvix.exe" \
    --defaults >/dev/null 2>&1 &
  window_pid=$!
  running() { wine winedbg --command "info process" 2>/dev/null | grep -q "'tarvix.exe'"; }
  # Generous for a busy machine.
  for _ in $(seq 300); do
    running && break
    sleep 0.1
  done
  if ! running; then
    fail "the installed tarvix.exe did not start"
  else
    if wine "$setup" /S; then fail "${setup##*/} /S over a running tarvix.exe ended as a success"; fi
    if wine "$(listed_uninstaller)" /S "_?=$(winepath -w "$install")"; then
      fail "the uninstaller under a running tarvix.exe ended as a success"
    fi
    [ -n "$(listed_uninstaller)" ] || fail "the uninstaller under a running tarvix.exe dropped the listing"
    [ -f "$start_menu/tarvix-cli.lnk" ] ||
      fail "the uninstaller under a running tarvix.exe took the Start-menu entries"
    wine taskkill /f /im tarvix.exe >/dev/null 2>&1 || fail "taskkill could not end tarvix.exe"
  fi
  # The desktop's explorer ends with its display.
  kill "$display_pid"
  wait "$display_pid" 2>/dev/null || true
  display_pid=""
  kill "$window_pid" 2>/dev/null || true
  wait "$window_pid" 2>/dev/null || true
  window_pid=""
fi

uninstall_all "$install"
rm -rf "$install"

# A folder chosen with /D that holds other programs' files: installing there and uninstalling
# again leaves each of them as it was.
shared="$(winepath -u 'C:\tarvix-check-shared')"
rm -rf "$shared"
mkdir -p "$shared"
others=(readme.txt uninstall.exe)
for other in "${others[@]}"; do
  echo "not Tarvix's $other" >"$shared/$other"
done
sums() { (cd "$shared" && md5sum -- "${others[@]}"); }
before="$(sums)"
wine "$setup" /S "/D=$(winepath -w "$shared")" || fail "${setup##*/} /S /D exited with status $?"
for program in "${programs[@]}"; do
  [ -f "$shared/$program" ] || fail "not installed with /D: $shared/$program"
done
[ "$(sums)" = "$before" ] || fail "installing into $shared changed files it did not bring"
uninstall_all "$shared"
[ "$(sums)" = "$before" ] || fail "uninstalling from $shared changed files it did not bring"
[ "$(ls "$shared")" = "$(printf '%s\n' "${others[@]}")" ] ||
  fail "left in $shared after uninstall: $(ls "$shared" | tr '\n' ' ')"
rm -rf "$shared"

if [ "$failures" -gt 0 ]; then
  echo "windows packages: $failures check(s) failed" >&2
  exit 1
fi
echo "windows packages: ${programs[*]} in ${zip##*/} and ${setup##*/}; installed for the" \
  "user with ${#shortcuts[@]} Start-menu entries, run and uninstalled under wine (and neither" \
  "over nor under a running window), and into a folder of other files, which stay as they were"
