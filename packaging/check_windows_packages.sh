#!/usr/bin/env bash
# Checks the Windows packages: the portable zip holds the programs and nothing else; the
# installer asks for no administrator, installs them for the user with their Start-menu
# entries and uninstaller, the installed tarvix-cli.exe runs, and the uninstaller takes it all
# away again. Runs the installer under wine, in the WINEPREFIX of the caller's running server.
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
wine reg delete "$key" /f >/dev/null 2>&1 || true

wine "$setup" /S || fail "${setup##*/} /S exited with status $?"
shortcuts=(tarvix-cli.lnk)
[[ " ${programs[*]} " == *" tarvix.exe "* ]] && shortcuts+=(Tarvix.lnk)
for program in "${programs[@]}" uninstall.exe; do
  [ -f "$install/$program" ] || fail "not installed: $install/$program"
done
for shortcut in "${shortcuts[@]}"; do
  [ -f "$start_menu/$shortcut" ] || fail "no Start-menu entry $start_menu/$shortcut"
done
wine reg query "$key" /v UninstallString >/dev/null 2>&1 || fail "Windows does not list it: $key"
[ ! -e "$(winepath -u 'C:\Program Files')/Tarvix" ] || fail "wrote into Program Files"
help="$(wine "$install/tarvix-cli.exe" --help 2>&1)" || fail "installed tarvix-cli.exe --help failed"
grep -q 'Usage' <<<"$help" || fail "installed tarvix-cli.exe --help said: $help"

# _?= keeps the uninstaller in place, so wine waits for it; it cannot remove itself then.
wine "$install/uninstall.exe" /S "_?=$(winepath -w "$install")" ||
  fail "uninstall.exe /S exited with status $?"
for program in "${programs[@]}"; do
  [ ! -e "$install/$program" ] || fail "left after uninstall: $install/$program"
done
[ ! -e "$start_menu" ] || fail "left after uninstall: $start_menu"
! wine reg query "$key" >/dev/null 2>&1 || fail "still listed after uninstall: $key"
rm -rf "$install"

if [ "$failures" -gt 0 ]; then
  echo "windows packages: $failures check(s) failed" >&2
  exit 1
fi
echo "windows packages: ${programs[*]} in ${zip##*/} and ${setup##*/}; installed for the" \
  "user with ${#shortcuts[@]} Start-menu entries, run and uninstalled under wine"
