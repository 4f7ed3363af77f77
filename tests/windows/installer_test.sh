#!/usr/bin/env bash
# Checks the Windows installer under Wine, in a prefix of its own (PREFIX, made anew):
#   installer_test.sh SETUP.EXE PREFIX
# The installer carries the program's icon at every size and a DPI-aware manifest.
# An install through its pages (under Xvfb, with the keys a person presses: the licence, the
# folder, then Finish with "Run Kestro Resource Delver" left checked) puts both programs, the
# licence as plain text, the licence texts, the Start menu entry, the "Open with" entry and the
# uninstall entry with its size in place for the current user, and the Finish page starts the
# program, which shows its window. The "Open with" entry runs the program once for each file
# and is offered for many at once; two starts of the installed program with a file each leave
# one program that runs both. While it runs, a silent install and a silent uninstall
# each wait and then end with exit code 32, leaving it installed. Once it has ended, the silent
# uninstall leaves the user's files and registry as they were before the install; a silent
# install (/S) then installs again, and its uninstall leaves them so too.
set -euo pipefail
setup=$1 prefix=$2
fixtures=$(cd "$(dirname "$0")/../fixtures" && pwd)
# Wine mirrors a Start menu entry into the desktop's menus under HOME: a home of the test's
# own keeps this machine's menus as they are.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8 \
  HOME=$prefix.home
wine=/usr/lib/wine/wine64 server=/usr/lib/wine/wineserver
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$prefix" "$HOME"
mkdir -p "$prefix" "$HOME"
# The installer itself: the program's icon at every size, and drawn at the screen's density.
wrestool -x --type=14 -o "$prefix.icon.ico" "$setup" 2> /dev/null || fail "the installer has no icon"
sizes=$(icotool -l "$prefix.icon.ico" | sed -n 's/.*--width=\([0-9]*\) .*--bit-depth=\([0-9]*\).*/\1@\2/p' |
  sort -n | tr '\n' ' ')
[ "$sizes" = "16@32 20@32 24@32 32@32 40@32 48@32 64@32 256@32 " ] || fail "the installer's icon holds $sizes"
wrestool -x --type=24 -R "$setup" 2> /dev/null | tr -d ' \n' | grep -q '<dpiAware[^>]*>true</dpiAware>' ||
  fail "the installer's manifest does not make it DPI-aware"
rm "$prefix.icon.ico"
# Each step ends only when every Wine process of it has: wineserver -w waits for them.
in_wine() { "$wine" "$@" < /dev/null > /dev/null 2>&1 || true; "$server" -w; }
in_wine wineboot -i
# A Windows profile always has its classes' key (the root of its own hive); a new Wine one not.
in_wine reg add 'HKCU\Software\Classes' /f

user=$prefix/drive_c/users/$(id -un)
home=$user/AppData/Local/Programs/"Kestro Resource Delver"
shortcut=$user/AppData/Roaming/Microsoft/Windows/"Start Menu"/Programs/"Kestro Resource Delver.lnk"
# What the user's side of the system holds: every file and folder but the temporary ones (the
# uninstaller runs from a copy there, which Windows removes), and the registry, without the
# times Wine stamps on its keys and without Wine's own keys (its record of the menu entries
# it mirrored).
snapshot() {
  (cd "$prefix" && find drive_c/users -path 'drive_c/users/*/Temp/*' -prune -o -print | sort)
  sed -e 's/^\(\[.*\]\) [0-9]*$/\1/' -e '/^#time=/d' "$prefix/user.reg" |
    awk '/^\[/ { wine = /^\[Software\\\\Wine\\\\/ } !wine'
}
snapshot > "$prefix.before.txt"

# window_named NAME, in each session: the id of a visible window whose name matches NAME,
# within 120 s. Searched for again and again, not with --sync: a search dies of an X error
# when a window goes while it looks (a page or a box closing under a loaded machine).
find_window='window_named() {
  local id=""
  for _ in $(seq 600); do
    id=$(xdotool search --onlyvisible --name "$1" 2> /dev/null | head -n 1) || true
    [ -n "$id" ] && break
    sleep 0.2
  done
  echo "$id"
  [ -n "$id" ]
}'
xdo_session() {
  xvfb-run -a -s "-screen 0 1024x768x24" bash -c "$find_window
$1" - "${@:2}"
}
# Through the pages: Enter presses each page's default button (I Agree, Install, Finish).
# There is no window manager: keys go to the window under the pointer.
xdo_session '
  wine=$1 setup=$2 home=$3 server=$4
  "$wine" "$setup" > /dev/null 2>&1 &
  id=$(window_named "^Kestro Resource Delver .* Setup ?$")
  [ -n "$id" ] || { echo "FAIL: no installer window" >&2; exit 1; }
  eval "$(xdotool getwindowgeometry --shell "$id")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + 8))
  sleep 2; xdotool key Return  # the licence: I Agree
  sleep 2; xdotool key Return  # the folder: Install
  for _ in $(seq 120); do [ -f "$home/uninstall.exe" ] && break; sleep 1; done
  sleep 3; xdotool key Return  # Finish, with "Run Kestro Resource Delver" as it stands
  window_named "^Kestro Resource Delver v" > /dev/null ||
    { echo "FAIL: the Finish page started no program" >&2; "$server" -k; exit 1; }
  echo "the Finish page started the program: its window shows"
  # While it runs: the installer and the uninstaller (in place, so that its exit code comes
  # back) wait for it, then give up with 32.
  status=0; "$wine" "$setup" /S < /dev/null > /dev/null 2>&1 || status=$?
  [ "$status" = 32 ] || { echo "FAIL: a silent install while it runs ended with $status" >&2; status=1; }
  folder=$("$wine" winepath -w "$home" 2> /dev/null | tr -d "\r")
  printf "%s\r\n" "\"$folder\\uninstall.exe\" /S _?=$folder" > "$home/../uninstall-in-place.bat"
  un=0; "$wine" cmd /c "$folder\\..\\uninstall-in-place.bat" < /dev/null > /dev/null 2>&1 || un=$?
  rm -f "$home/../uninstall-in-place.bat"
  [ "$un" = 32 ] || { echo "FAIL: a silent uninstall while it runs ended with $un" >&2; status=1; }
  echo "while it runs: the silent install ended with $status, the uninstall in place with $un"
  [ -f "$home/resource-delver.exe" ] || { echo "FAIL: the uninstall took the running program" >&2; status=1; }
  [ "$status" = 32 ] && echo "while it runs, the silent install and uninstall end with 32" && status=0
  "$server" -k
  exit $status' "$wine" "$setup" "$home" "$server" || fail "the install through the pages"
"$server" -w
[ -f "$home/resource-delver.exe" ] || fail "no $home/resource-delver.exe"
[ -f "$home/resource-delver-cli.exe" ] || fail "no resource-delver-cli.exe"
[ -f "$home/uninstall.exe" ] || fail "no uninstaller"
[ -f "$home/licences/Qt-LGPL-3.0-only.txt" ] || fail "no licence texts"
# Only the texts of what is built in.
if ls "$home/licences" | grep -iE 'android|gradle|vulkan|xcb|psl'; then
  fail "licence texts of parts not built in: above"
fi
# The licence is plain text with CR LF, not the Debian package's record of it.
licence=$home/LICENSE.txt
head -n 1 "$licence" | grep -q $'^Kestro Resource Delver\r$' || fail "LICENSE.txt does not open with the program's name"
[ "$(grep -c $'\r$' "$licence")" = "$(wc -l < "$licence")" ] || fail "LICENSE.txt has lines without CR LF"
if grep -nE '^(Format|Files|Upstream-[A-Za-z]*|License|Comment): |^ \.'$'\r''$' "$licence"; then
  fail "LICENSE.txt holds the Debian copyright file's fields (above)"
fi
[ -f "$shortcut" ] || fail "no Start menu entry"
registry=$(sed -n 's/\\\\/\\/g; /^\[/p' "$prefix/user.reg")
for key in 'Software\Classes\Applications\resource-delver.exe\shell\open\command' \
  'Software\Classes\*\OpenWithList\resource-delver.exe' \
  'Software\Microsoft\Windows\CurrentVersion\Uninstall\KestroResourceDelver'; do
  grep -qF "[$key]" <<< "$registry" || fail "no registry key $key"
done
# value_of KEY NAME: the data of the value NAME ("@", the key's own) of the user's KEY.
value_of() {
  # awk would read escapes in -v; the environment gives the names as they are.
  sed 's/\\\\/\\/g; s/\\"/"/g' "$prefix/user.reg" | KEY="[$1]" NAME=$2 awk '
    /^\[/ { inside = index($0, ENVIRON["KEY"]) == 1; next }
    inside { name = ENVIRON["NAME"]; at = name == "@" ? "@=" : "\"" name "\"="
      if (index($0, at) == 1) { data = substr($0, length(at) + 1); print substr(data, 2, length(data) - 2) } }'
}
# Explorer runs the command once for each file picked (each start hands its file to the one
# running); as a Player it offers the entry for up to 100 files, not 15.
program=$("$wine" winepath -w "$home/resource-delver.exe" 2> /dev/null | tr -d '\r')
open_key='Software\Classes\Applications\resource-delver.exe\shell\open'
command=$(value_of "$open_key\command" @)
[ "$command" = "\"$program\" \"%1\"" ] || fail "the Open with command is '$command'"
model=$(value_of "$open_key" MultiSelectModel)
[ "$model" = Player ] || fail "the Open with entry's MultiSelectModel is '$model', not Player"
# Settings, Apps shows the folder's size, in KiB.
size=$(sed -n '/KestroResourceDelver\]/,/^\[/s/^"EstimatedSize"=dword://p' "$prefix/user.reg")
folder_size=$(du -sk --apparent-size "$home" | cut -f1)
[ -n "$size" ] && [ $((16#$size * 10)) -ge $((folder_size * 9)) ] &&
  [ $((16#$size * 10)) -le $((folder_size * 11)) ] ||
  fail "the uninstall entry's EstimatedSize is '$size', not the folder's $folder_size KiB"
echo "installed: both programs, the licences, the Start menu entry and the registry keys"

"$wine" "$home/resource-delver-cli.exe" --version < /dev/null 2> /dev/null | tr -d '\r' |
  grep -q '^resource-delver-cli 0\.' || fail "the installed command line does not start"
# The window program must start a Wine of its own, on the X server below.
"$server" -w
# The window program, started from where it was installed, shows its window.
xvfb-run -a -s "-screen 0 1024x768x24" bash -c "$find_window"'
  "$1" "$2" > /dev/null 2>&1 &
  window_named "^Kestro Resource Delver v" > /dev/null
  status=$?
  "$3" -k
  exit $status' - "$wine" "$home/resource-delver.exe" "$server" ||
  fail "the installed window program shows no window"
"$server" -w
echo "the installed programs start: the command line answers, the window shows"

# Two starts with a file each, as "Open with" of two files makes them: one hands its file to
# the other and ends with 0, and the one window left runs both, each beside itself.
# Outside the user's folder, which the uninstall's check holds to what it was.
inputs=$prefix/drive_c/inputs
for folder in one two; do
  mkdir -p "$inputs/$folder"
  { printf 'PAK'; cat "$fixtures/red16.png"; printf 'gap'; cat "$fixtures/alpha3x5.png"; } \
    > "$inputs/$folder/$folder.pak"
done
xvfb-run -a -s "-screen 0 1024x768x24" bash -c "$find_window"'
  wine=$1 exe=$2 documents=$3 server=$4
  in_windows() { "$wine" winepath -w "$1" 2> /dev/null | tr -d "\r"; }
  one=$(in_windows "$documents/one/one.pak") two=$(in_windows "$documents/two/two.pak")
  "$wine" "$exe" "$one" > /dev/null 2>&1 & first=$!
  sleep 0.5
  "$wine" "$exe" "$two" > /dev/null 2>&1 & second=$!
  for _ in $(seq 240); do
    kill -0 "$first" 2> /dev/null && kill -0 "$second" 2> /dev/null || break
    sleep 0.5
  done
  status=0
  if ! kill -0 "$first" 2> /dev/null; then wait "$first" || status=$?
  elif ! kill -0 "$second" 2> /dev/null; then wait "$second" || status=$?
  else echo "FAIL: both starts still run" >&2; "$server" -k; exit 1; fi
  [ "$status" = 0 ] || { echo "FAIL: the start that handed its file over ended with $status" >&2; "$server" -k; exit 1; }
  # The result box, captioned with the name alone, after each sequence: both files run in one
  # when the second start came in time, else one after the other.
  for _ in 1 2; do
    [ -f "$documents/one/000002.png" ] && [ -f "$documents/two/000002.png" ] && break
    box=$(window_named "^Kestro Resource Delver$")
    [ -n "$box" ] || break
    eval "$(xdotool getwindowgeometry --shell "$box")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + 8))
    sleep 1
    [ -f "$documents/one/000002.png" ] && [ -f "$documents/two/000002.png" ] && break
    xdotool key Return
  done
  windows=$(xdotool search --onlyvisible --name "^Kestro Resource Delver v" | wc -l)
  "$server" -k
  [ "$windows" = 1 ] || { echo "FAIL: $windows main windows, not one" >&2; exit 1; }
  for folder in one two; do
    [ -f "$documents/$folder/000001.png" ] && [ -f "$documents/$folder/000002.png" ] ||
      { echo "FAIL: $folder.pak did not run" >&2; exit 1; }
  done' - "$wine" "$home/resource-delver.exe" "$inputs" "$server" ||
  fail "two starts with a file each"
"$server" -w
cmp "$fixtures/red16.png" "$inputs/one/000001.png" &&
  cmp "$fixtures/alpha3x5.png" "$inputs/two/000002.png" ||
  fail "the two starts' files hold other bytes"
rm -r "$inputs"
echo "two starts with a file each: one program ran both"

in_wine "$home/uninstall.exe" /S
snapshot > "$prefix.after.txt"
if ! diff -u "$prefix.before.txt" "$prefix.after.txt"; then
  fail "the uninstaller left the above behind"
fi
echo "uninstalled: every file and registry key the installer added is gone"

# The silent install, and its uninstall, the same way.
in_wine "$setup" /S
[ -f "$home/resource-delver.exe" ] && [ -f "$home/resource-delver-cli.exe" ] && [ -f "$shortcut" ] ||
  fail "the silent install did not install the programs and the Start menu entry"
in_wine "$home/uninstall.exe" /S
snapshot > "$prefix.after.txt"
diff -u "$prefix.before.txt" "$prefix.after.txt" || fail "the silent install's uninstall left the above behind"
echo "the silent install installs, and its uninstall leaves nothing behind"
