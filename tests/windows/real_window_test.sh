#!/usr/bin/env bash
# The Windows window program in a real window, under Wine and Xvfb, worked with synthetic keys
# the way a person would:
#   real_window_test.sh RESOURCE-DELVER.EXE LINUX-CLI OUT
# It builds an archive of real PNG files (the system's icons, and a broken copy of one), starts
# `resource-delver.exe ARCHIVE`, waits for the window captioned "Kestro Resource Delver v0.95"
# and its result box, and compares what it wrote with what the Linux build's
# resource-delver-cli writes from the same bytes: the same names, byte for byte. Then it opens
# the Results window (Ctrl+R) and checks that its thumbnails are drawn, and opens Preferences
# and About. A picture of the screen is saved at each step in OUT. Needs WINEPREFIX set to a
# prepared prefix.
set -euo pipefail
exe=$1 linux_cli=$2 out=$3
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$work/windows" "$work/linux"
icons=$(find /usr/share/icons /usr/share/pixmaps -name '*.png' -size +1k 2> /dev/null | sort | head -n 200)
[ -n "$icons" ] || fail "no PNG files under /usr/share/icons to build an archive of"
{
  printf 'PAK1'
  while IFS= read -r icon; do cat "$icon"; head -c 13 /dev/zero; done <<< "$icons"
  # A broken image: the first icon with a piece of its chunks cut out.
  head -c 40 "$(head -n 1 <<< "$icons")"
  tail -c +47 "$(head -n 1 <<< "$icons")"
} > "$work/windows/game.pak"
cp "$work/windows/game.pak" "$work/linux/game.pak"
"$linux_cli" -q "$work/linux/game.pak" > /dev/null

cat > "$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -euo pipefail
exe=$1 archive=$2 out=$3
shot() { sleep 1; import -window root "$out/$1.png"; echo "saved $out/$1.png"; }
# Key presses go to the window under the pointer: there is no window manager.
point_at() {
  local id
  id=$(timeout 120 xdotool search --sync --onlyvisible --name "$1" | head -n 1)
  [ -n "$id" ] || { echo "FAIL: no window named $1" >&2; exit 1; }
  eval "$(xdotool getwindowgeometry --shell "$id")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + 8))
  xdotool windowfocus "$id" 2> /dev/null || true
}
/usr/lib/wine/wine64 "$exe" "$(/usr/lib/wine/wine64 winepath -w "$archive" 2> /dev/null)" \
  > /dev/null 2>&1 &
point_at "^Kestro Resource Delver v0\.95$"
# The result box is captioned with the program's name alone.
point_at "^Kestro Resource Delver$"
shot 1-result
xdotool key Return
sleep 1
point_at "^Kestro Resource Delver v0\.95$"
shot 2-main-window
xdotool key ctrl+r
point_at "^Kestro Resource Delver - Results$"
sleep 3  # the thumbnails are decoded off the window's thread
shot 3-results-grid
id=$(xdotool search --onlyvisible --name "^Kestro Resource Delver - Results$" | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$id")"
echo "$WIDTH"x"$HEIGHT"+"$X"+"$Y" > "$out/.results-geometry"
xdotool key alt+d
shot 4-results-table
xdotool key Escape
sleep 0.5
# The menus have no accelerators: open them with the mouse, then pick with the arrow keys.
open_menu() {
  local id
  id=$(xdotool search --onlyvisible --name "^Kestro Resource Delver v" | head -n 1)
  eval "$(xdotool getwindowgeometry --shell "$id")"
  xdotool mousemove $((X + $1)) $((Y + 8)) click 1
  sleep 0.6
}
open_menu 18
xdotool key Down Return
point_at "^Preferences"
shot 5-preferences
xdotool key Escape
sleep 0.5
open_menu 56
xdotool key Up Return
point_at "^About"
shot 6-about
xdotool key Return
sleep 0.5
/usr/lib/wine/wineserver -k
SESSION
chmod +x "$work/session.sh"
xvfb-run -a -s "-screen 0 1024x768x24" "$work/session.sh" "$exe" "$work/windows/game.pak" "$out"

# What the window wrote is what the Linux build writes.
rm "$work/windows/game.pak" "$work/linux/game.pak"
written=$(ls "$work/windows" | wc -l)
[ "$written" -gt 100 ] || fail "the window program wrote $written files"
diff -r "$work/windows" "$work/linux" || fail "the Windows and Linux builds wrote different files"
echo "the window program under Wine wrote the Linux build's $written files, byte for byte"

# Drawn thumbnails are icons of many colours; placeholders and text have few.
colours=$(convert "$out/3-results-grid.png" -crop "$(cat "$out/.results-geometry")" \
  -format %k info:)
rm "$out/.results-geometry"
[ "$colours" -gt 2000 ] || fail "the Results window shows $colours colours: no thumbnails drawn"
echo "the Results window drew its thumbnails ($colours colours)"
