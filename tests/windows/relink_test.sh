#!/usr/bin/env bash
# Relinks the window program from the relink zip, as a user would against a Qt of their own:
#   relink_test.sh RELINK.ZIP QT WORK RELEASED.EXE
# unpacks it in WORK (made anew), builds its CMake project against the Qt for Windows in QT,
# and checks that the program it links is the released one's size, carries its resources and
# shows its window under Wine and Xvfb.
set -euo pipefail
zip=$1 qt=$2 work=$3 released=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
unzip -q "$zip" -d "$work"
kit=$(echo "$work"/*/)
cmake -S "$kit" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" > /dev/null
cmake --build "$work/build" > /dev/null
exe=$work/build/resource-delver.exe
[ -f "$exe" ] || fail "the relink made no resource-delver.exe"
x86_64-w64-mingw32-strip "$exe"
# The same program: its resources (icon, manifest, version) and its imports are the release's
# (where in the file each resource lies differs with the code before it).
parts() { "$@" | grep -iE 'DLL Name|--type' | sed 's/ offset=0x[0-9a-f]*//'; }
for what in "wrestool -l" "x86_64-w64-mingw32-objdump -p"; do
  diff <(parts $what "$released") <(parts $what "$exe") ||
    fail "the relinked program differs from the released one in the above ($what)"
done
# Against the same Qt, every part of the release is in it: a part left out of the kit (the
# program's own pictures once, 86 KB) shows in the size.
size=$(stat -c %s "$exe") released_size=$(stat -c %s "$released")
echo "relinked: $size bytes (the released program: $released_size)"
[ $(((size - released_size) * 1000 / released_size)) = 0 ] ||
  fail "the relinked program's size is not the released one's, to a thousandth"

export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
wine=/usr/lib/wine/wine64 server=/usr/lib/wine/wineserver
"$wine" wineboot -i < /dev/null > /dev/null 2>&1 || true
"$server" -w
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  "$1" "$2" > /dev/null 2>&1 &
  # Searched for again and again, not with --sync: a search dies of an X error when a window
  # goes while it looks.
  status=1
  for _ in $(seq 600); do
    xdotool search --onlyvisible --name "^Kestro Resource Delver v" > /dev/null 2>&1 &&
      { status=0; break; }
    sleep 0.2
  done
  "$3" -k
  exit $status' - "$wine" "$exe" "$server" || fail "the relinked program shows no window"
echo "the relinked program shows its window"
