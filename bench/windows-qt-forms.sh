#!/usr/bin/env bash
# What each of the two forms the LGPL allows for shipping Qt with the Windows window program
# costs, measured side by side:
#   static  the release's form (scripts/package-windows): Qt linked into resource-delver.exe,
#           which is one file, and a relink zip of its object files beside the download;
#   DLLs    Qt's own DLLs beside the program, as most Qt programs on Windows ship: the same
#           Qt (scripts/lib.sh, qt_windows_features) built shared, the program built against
#           it, and the download laid out as windeployqt would lay it out: the exe,
#           Qt6Core/Gui/Widgets.dll, the plugins the static program links (platforms/,
#           styles/, imageformats/) and the compiler's runtime DLLs the exe and Qt's DLLs
#           import (found from their import tables, objdump -p).
# It prints, for each form, the zip's size and the unpacked size (both programs, README.txt
# and the licences, as the release's zip holds them), and the window program's start-up time
# under Wine and Xvfb: from its start to its main window being shown (mapped), the median of
# PAIRS (default 9) alternating pairs, every other pair starting with the DLL form, after one
# start of each that is not counted (Wine's first start of a program reads it from disk).
#   bench/windows-qt-forms.sh [WORK]      (WORK: default build-windows-qt-forms)
# Needs the release's stage, which scripts/package-windows makes (it is run first when the
# stage is missing). The shared Qt is built once into the cache (qt_for_windows_shared, about
# an hour beside other builds). Not part of scripts/test: it measures, it checks nothing.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"
need "${cross_windows_packages[@]}" zip unzip xvfb xauth xdotool fonts-wine
cd "$root"
work=$(mkdir -p "${1:-build-windows-qt-forms}" && cd "${1:-build-windows-qt-forms}" && pwd)
pairs=${PAIRS:-9}

qt=$(qt_for_windows)
shared_qt=$(qt_for_windows_shared)
sodium=$(sodium_for x86_64-w64-mingw32 x86_64-w64-mingw32-gcc-posix)
compression=$(compression_for x86_64-w64-mingw32 x86_64-w64-mingw32-gcc-posix)
cli11=$(cli11_for)

# The static form: the release's stage and zip.
release_stage() {
  ls -d build-package-windows/resource-delver-*-windows-x64 2> /dev/null | head -n 1
}
[ -n "$(release_stage)" ] || "$root/scripts/package-windows"
stage=$root/$(release_stage)
name=$(basename "$stage")
static_zip=$root/dist/$name.zip
relink_zip=$root/dist/$name-relink.zip
[ -f "$static_zip" ] || { echo "no $static_zip: run scripts/package-windows" >&2; exit 1; }

# The window program against the shared Qt, configured as the release is; built with at most
# four compilers at once, the machine being shared.
dir=$root/build-windows-gui-shared
configure "$dir" -DCMAKE_TOOLCHAIN_FILE="$shared_qt/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DRD_BUILD_TESTS=OFF -DRD_BUILD_BENCH=OFF \
  -DRD_TARGET_PREFIXES="$sodium;$compression;$cli11"
nice cmake --build "$dir" --target resource-delver -j4 > /dev/null

# The DLL form's download: the release's stage with the window program replaced.
dlls=$work/$name
rm -rf "$dlls"
cp -r "$stage" "$dlls"
x86_64-w64-mingw32-strip -o "$dlls/resource-delver.exe" "$dir/bin/resource-delver.exe"
# The plugins the static program links, one file each (Qt's deployment layout: a folder per
# kind beside the exe, where Qt looks by itself).
static_link=$(awk 'index($0, "build bin/resource-delver.exe: ") == 1 { found = 1 }
  found && /^  LINK_LIBRARIES = / { print; exit }' build-package-windows/build.ninja)
plugins=$(grep -o 'plugins/[a-z]*/libq[a-z0-9]*\.a' <<< "$static_link" | sort -u |
  sed 's|/lib\(q[a-z0-9]*\)\.a$|/\1.dll|')
[ -n "$plugins" ] || { echo "found no plugins in the static program's link" >&2; exit 1; }
for plugin in $plugins; do
  kind=$(basename "$(dirname "$plugin")")
  mkdir -p "$dlls/$kind"
  x86_64-w64-mingw32-strip -o "$dlls/$kind/$(basename "$plugin")" "$shared_qt/$plugin"
done
# Every DLL that the exe and the plugins import, and those import, that is Qt's or the
# compiler's runtime; the rest (KERNEL32.dll, USER32.dll, ...) are Windows' own.
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
search=("$shared_qt/bin" "$runtime" /usr/x86_64-w64-mingw32/lib)
imports() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'; }
queue=("$dlls/resource-delver.exe" "$dlls"/*/q*.dll)
shipped=()
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  for import in $(imports "$file"); do
    [ -e "$dlls/$import" ] && continue
    for folder in "${search[@]}"; do
      found=$(find "$folder" -maxdepth 1 -iname "$import" -print -quit 2> /dev/null)
      if [ -n "$found" ]; then
        x86_64-w64-mingw32-strip -o "$dlls/$import" "$found"
        shipped+=("$import")
        queue+=("$dlls/$import")
        break
      fi
    done
  done
done
dll_zip=$work/$name-dlls.zip
rm -f "$dll_zip"
(cd "$work" && zip -q -r -X "$dll_zip" "$name" -x "$name/icon.ico")

# The unpacked size: what the zip holds, file by file.
unpacked() { unzip -l "$1" | tail -n 1 | awk '{ print $1 }'; }
bytes() { stat -c %s "$1"; }

# Start-up under Wine, in a prefix of its own with one wineserver kept for the whole run.
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
mkdir -p "$WINEPREFIX"
cat > "$work/startup.sh" <<'SESSION'
#!/usr/bin/env bash
# startup.sh PAIRS STATIC.EXE DLLS.EXE: prints one line per start, "FORM SECONDS".
set -euo pipefail
pairs=$1 static=$2 dlls=$3
/usr/lib/wine/wineserver -p
/usr/lib/wine/wine64 wineboot < /dev/null > /dev/null 2>&1
# start EXE: the seconds from starting EXE to its main window being mapped; then ends it.
start() {
  local begin now pid
  begin=$(date +%s%N)
  /usr/lib/wine/wine64 "$1" > /dev/null 2>&1 &
  pid=$!
  until xdotool search --onlyvisible --name "^Kestro Resource Delver v" > /dev/null 2>&1; do
    kill -0 "$pid" 2> /dev/null || { echo "$1 ended before it showed its window" >&2; exit 1; }
    [ $(($(date +%s%N) - begin)) -lt 120000000000 ] || { echo "$1 showed no window" >&2; exit 1; }
    sleep 0.01
  done
  now=$(date +%s%N)
  kill "$pid"
  wait "$pid" 2> /dev/null || true
  # The next start finds no window of this one.
  while xdotool search --onlyvisible --name "^Kestro Resource Delver v" > /dev/null 2>&1; do
    sleep 0.05
  done
  awk -v ns=$((now - begin)) 'BEGIN { printf "%.3f\n", ns / 1e9 }'
}
start "$static" > /dev/null
start "$dlls" > /dev/null
for ((i = 0; i < pairs; i++)); do
  if ((i % 2 == 0)); then
    echo "static $(start "$static")"
    echo "dlls $(start "$dlls")"
  else
    echo "dlls $(start "$dlls")"
    echo "static $(start "$static")"
  fi
done
/usr/lib/wine/wineserver -k
SESSION
chmod +x "$work/startup.sh"
xvfb-run -a -s "-screen 0 1024x768x24" "$work/startup.sh" "$pairs" "$stage/resource-delver.exe" \
  "$dlls/resource-delver.exe" > "$work/startup.txt"
# The median of a form's starts, and of the pairs' ratios DLLs / static (each pair's two
# starts are the N-th of each form).
median() {
  sort -g | awk '{ v[NR] = $1 }
    END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
static_start=$(awk '$1 == "static" { print $2 }' "$work/startup.txt" | median)
dll_start=$(awk '$1 == "dlls" { print $2 }' "$work/startup.txt" | median)
ratio=$(paste <(awk '$1 == "dlls" { print $2 }' "$work/startup.txt") \
  <(awk '$1 == "static" { print $2 }' "$work/startup.txt") | awk '{ print $1 / $2 }' | median)

row() { printf '%-48s %14s %14s\n' "$@"; }
row "" "static" "DLLs"
row "zip (both programs, README, licences), bytes" "$(bytes "$static_zip")" "$(bytes "$dll_zip")"
row "unpacked, bytes" "$(unpacked "$static_zip")" "$(unpacked "$dll_zip")"
row "files unpacked" "$(unzip -Z1 "$static_zip" | grep -vc '/$')" \
  "$(unzip -Z1 "$dll_zip" | grep -vc '/$')"
row "resource-delver.exe, bytes" "$(bytes "$stage/resource-delver.exe")" \
  "$(bytes "$dlls/resource-delver.exe")"
row "relink zip beside it, bytes" "$(bytes "$relink_zip")" "-"
row "start-up to the main window under Wine, s" "$static_start" "$dll_start"
echo "median of $pairs pairs' ratios DLLs / static: $ratio"
echo "DLLs beside the program: ${shipped[*]} $(cd "$dlls" && ls -d */q*.dll | tr '\n' ' ')"
echo "the DLL form's zip: $dll_zip; each start: $work/startup.txt"
