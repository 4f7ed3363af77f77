#!/usr/bin/env bash
# The Windows window program in a real window, under Wine and Xvfb, worked with synthetic keys
# the way a person would:
#   real_window_test.sh RESOURCE-DELVER.EXE LINUX-CLI OUT
# It builds an archive of real PNG files (the system's icons, and a broken copy of one) and a
# second, smaller one in a folder of its own, starts `resource-delver.exe ARCHIVE SECOND` (as
# "Open with" of two files does), waits for the window captioned "Kestro Resource Delver
# v0.95" and its result box, and compares what it wrote for each with what the Linux build's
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
icons=$(find /usr/share/icons /usr/share/pixmaps -name '*.png' -size +1k 2> /dev/null | sort | sed -n '1,200p')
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
mkdir "$work/windows/second" "$work/linux/second"
{
  printf 'PAK2'
  while IFS= read -r icon; do cat "$icon"; printf 'gap'; done < <(tail -n 20 <<< "$icons")
} > "$work/windows/second/second.pak"
cp "$work/windows/second/second.pak" "$work/linux/second/second.pak"
"$linux_cli" -q "$work/linux/second/second.pak" > /dev/null

cat > "$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -euo pipefail
exe=$1 archive=$2 second=$3 out=$4
shot() { sleep 1; import -window root "$out/$1.png"; echo "saved $out/$1.png"; }
# Key presses go to the window under the pointer: there is no window manager.
point_at() {
  local id=""
  # Searched for again and again, not with --sync: a search dies of an X error when a window
  # goes while it looks (a box closing under a loaded machine).
  for _ in $(seq 600); do
    id=$(xdotool search --onlyvisible --name "$1" 2> /dev/null | head -n 1) || true
    [ -n "$id" ] && break
    sleep 0.2
  done
  [ -n "$id" ] || { echo "FAIL: no window named $1" >&2; exit 1; }
  eval "$(xdotool getwindowgeometry --shell "$id")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + 8))
  xdotool windowfocus "$id" 2> /dev/null || true
}
/usr/lib/wine/wine64 "$exe" "$(/usr/lib/wine/wine64 winepath -w "$archive" 2> /dev/null)" \
  "$(/usr/lib/wine/wine64 winepath -w "$second" 2> /dev/null)" > /dev/null 2>&1 &
disown  # ended by wineserver -k, without a word
point_at "^Kestro Resource Delver v0\.95$"
# The result box, captioned with the program's name alone, comes once, after both files.
point_at "^Kestro Resource Delver$"
shot 1-result
xdotool key Return
sleep 1
point_at "^Kestro Resource Delver v0\.95$"
shot 2-main-window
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
point_at "Preferences$"
shot 3-preferences
xdotool key Escape
sleep 0.5
open_menu 56
xdotool key Up Return
point_at "About"
shot 4-about
xdotool key Return
sleep 0.5
point_at "^Kestro Resource Delver v0\.95$"
xdotool key ctrl+r
point_at "^Kestro Resource Delver - Results$"
sleep 3  # the thumbnails are decoded off the window's thread
shot 5-results-grid
id=$(xdotool search --onlyvisible --name "^Kestro Resource Delver - Results$" | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$id")"
echo "$WIDTH"x"$HEIGHT"+"$X"+"$Y" > "$out/.results-geometry"
xdotool key alt+d
shot 6-results-table
/usr/lib/wine/wineserver -k
SESSION
chmod +x "$work/session.sh"
xvfb-run -a -s "-screen 0 1024x768x24" "$work/session.sh" "$exe" "$work/windows/game.pak" \
  "$work/windows/second/second.pak" "$out"

# What the window wrote from each file is what the Linux build writes.
rm "$work"/{windows,linux}/game.pak "$work"/{windows,linux}/second/second.pak
written=$(ls "$work/windows" | wc -l)
[ "$written" -gt 100 ] || fail "the window program wrote $written files"
second=$(ls "$work/windows/second" | wc -l)
[ "$second" -gt 0 ] || fail "the window program wrote nothing from the second file"
diff -r "$work/windows" "$work/linux" || fail "the Windows and Linux builds wrote different files"
echo "the window program under Wine wrote the Linux build's $written and $second files of two" \
  "inputs given together, byte for byte"

# Drawn thumbnails are icons of many colours (about 2,000 here); placeholders and text have
# few (the About window: 70).
colours=$(convert "$out/5-results-grid.png" -crop "$(cat "$out/.results-geometry")" \
  -format %k info:)
rm "$out/.results-geometry"
[ "$colours" -gt 500 ] || fail "the Results window shows $colours colours: no thumbnails drawn"
echo "the Results window drew its thumbnails ($colours colours)"
