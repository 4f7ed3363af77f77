#!/usr/bin/env bash
# Relinks the window program from the relink zip, as a user would against a Qt of their own:
#   relink_test.sh RELINK.ZIP QT WORK RELEASED.EXE
# unpacks it in WORK (made anew), builds its CMake project against the Qt for Windows in QT,
# and checks that the program it links carries the released program's resources and shows its
# window under Wine and Xvfb.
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
# The same program: its resources (icon, manifest, version) and its imports are the release's.
for what in "wrestool -l" "x86_64-w64-mingw32-objdump -p"; do
  diff <($what "$released" | grep -iE 'DLL Name|--type') <($what "$exe" | grep -iE 'DLL Name|--type') ||
    fail "the relinked program differs from the released one in the above ($what)"
done
echo "relinked: $(stat -c %s "$exe") bytes (the released program: $(stat -c %s "$released"))"

export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
wine=/usr/lib/wine/wine64 server=/usr/lib/wine/wineserver
"$wine" wineboot -i < /dev/null > /dev/null 2>&1 || true
"$server" -w
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  "$1" "$2" > /dev/null 2>&1 &
  timeout 120 xdotool search --sync --onlyvisible --name "^Kestro Resource Delver v" > /dev/null
  status=$?
  "$3" -k
  exit $status' - "$wine" "$exe" "$server" || fail "the relinked program shows no window"
echo "the relinked program shows its window"
