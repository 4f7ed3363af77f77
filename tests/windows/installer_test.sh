#!/usr/bin/env bash
# Checks the Windows installer under Wine, in a prefix of its own (PREFIX, made anew):
#   installer_test.sh SETUP.EXE PREFIX
# A silent install (/S) puts both programs, the Start menu entry, the "Open with" entry and the
# uninstall entry in place for the current user; the installed program starts from there and
# shows its window (under Xvfb); the silent uninstall then leaves the user's files and
# registry as they were before the install.
set -euo pipefail
setup=$1 prefix=$2
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
wine=/usr/lib/wine/wine64 server=/usr/lib/wine/wineserver
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$prefix"
mkdir -p "$prefix"
# Each step ends only when every Wine process of it has: wineserver -w waits for them.
in_wine() { "$wine" "$@" < /dev/null > /dev/null 2>&1 || true; "$server" -w; }
in_wine wineboot -i

user=$prefix/drive_c/users/$(id -un)
home=$user/AppData/Local/Programs/"Kestro Resource Delver"
shortcut=$user/AppData/Roaming/Microsoft/Windows/"Start Menu"/Programs/"Kestro Resource Delver.lnk"
# What the user's side of the system holds: every file and folder, and the registry, without
# the times Wine stamps on its keys.
snapshot() {
  (cd "$prefix" && find drive_c/users | sort)
  sed -e 's/^\(\[.*\]\) [0-9]*$/\1/' -e '/^#time=/d' "$prefix/user.reg"
}
snapshot > "$prefix.before.txt"

in_wine "$setup" /S
[ -f "$home/resource-delver.exe" ] || fail "no $home/resource-delver.exe"
[ -f "$home/resource-delver-cli.exe" ] || fail "no resource-delver-cli.exe"
[ -f "$home/uninstall.exe" ] || fail "no uninstaller"
[ -f "$home/licences/LGPL-3.0-only.txt" ] || fail "no licence texts"
[ -f "$shortcut" ] || fail "no Start menu entry"
registry=$(sed -n 's/\\\\/\\/g; /^\[/p' "$prefix/user.reg")
for key in 'Software\Classes\Applications\resource-delver.exe\shell\open\command' \
  'Software\Classes\*\OpenWithList\resource-delver.exe' \
  'Software\Microsoft\Windows\CurrentVersion\Uninstall\KestroResourceDelver'; do
  grep -qF "[$key]" <<< "$registry" || fail "no registry key $key"
done
grep -qF 'resource-delver.exe\" \"%1\"' "$prefix/user.reg" || fail "the Open with command is not the program's"
echo "installed: both programs, the licences, the Start menu entry and the registry keys"

"$wine" "$home/resource-delver-cli.exe" --version < /dev/null 2> /dev/null | tr -d '\r' |
  grep -q '^resource-delver-cli 0\.' || fail "the installed command line does not start"
# The window program, started from where it was installed, shows its window.
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  "$1" "$2" > /dev/null 2>&1 &
  timeout 120 xdotool search --sync --onlyvisible --name "^Kestro Resource Delver v" > /dev/null
  status=$?
  "$3" -k
  exit $status' - "$wine" "$home/resource-delver.exe" "$server" ||
  fail "the installed window program shows no window"
"$server" -w
echo "the installed programs start: the command line answers, the window shows"

in_wine "$home/uninstall.exe" /S
snapshot > "$prefix.after.txt"
if ! diff -u "$prefix.before.txt" "$prefix.after.txt"; then
  fail "the uninstaller left the above behind"
fi
echo "uninstalled: every file and registry key the installer added is gone"
