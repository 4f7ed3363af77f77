#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR, under two prefixes, and checks the installed
# tree: exactly the expected files, programs that run (the command line extracts a real
# archive), icons of the size their folder names, manual pages that render without warnings,
# and a desktop entry and AppStream file that validate and name what is installed, and that
# the running window's class under X11 names.
# Usage: install_test.sh BUILD_DIR FIXTURES VERSION GUI(ON|OFF) DEBIAN(ON|OFF)
set -u
build=$1
fixtures=$2
version=$3
gui=$4
debian=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

id=org.example.ResourceDelver
expected=(
  bin/resource-delver-cli
  share/man/man1/resource-delver-cli.1.gz
  share/doc/resource-delver/copyright
)
if [ "$debian" = ON ]; then
  expected+=(share/doc/resource-delver/changelog.Debian.gz)
fi
if [ "$gui" = ON ]; then
  expected+=(
    bin/resource-delver
    share/man/man1/resource-delver.1.gz
    share/applications/$id.desktop
    share/metainfo/$id.metainfo.xml
    share/icons/hicolor/scalable/apps/$id.svg
  )
  for size in 16 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x$size/apps/$id.png")
  done
fi

# The same files under any prefix, and nothing outside it.
for prefix in /usr /opt/resource-delver; do
  dest=$work/dest-$(basename "$prefix")
  if ! DESTDIR=$dest cmake --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1; then
    cat "$work/install.log"
    fail "cmake --install with prefix $prefix"
    continue
  fi
  if ! diff <(printf '%s\n' "${expected[@]}" | sort) \
    <(cd "$dest" && find . ! -type d | sed "s|^\./${prefix#/}/||" | sort) > "$work/diff"; then
    fail "installed files under $prefix (< missing, > not expected):"
    cat "$work/diff"
  fi
done
tree=$work/dest-usr/usr
[ -d "$tree" ] || { echo "FAIL: nothing installed"; exit 1; }

for program in "$tree"/bin/*; do
  [ -x "$program" ] || fail "$program is not executable"
  if ldd "$program" | grep -q "not found"; then fail "$program lacks libraries: $(ldd "$program")"; fi
done

# The installed command line extracts real images.
cli=$tree/bin/resource-delver-cli
out=$("$cli" --version 2>&1)
[[ $out == *"$version"* ]] || fail "resource-delver-cli --version printed [$out], not $version"
pngs=("$fixtures/red16.png" "$fixtures/gradient40x24.png" "$fixtures/alpha3x5.png")
{
  printf 'archive header'
  cat "${pngs[0]}"
  head -c 3000 /dev/zero
  cat "${pngs[1]}" "${pngs[2]}"
} > "$work/game.res"
mkdir "$work/out"
out=$("$cli" -q -o "$work/out" "$work/game.res" 2>&1)
[ "$out" = "3 PNG Files extracted." ] || fail "installed resource-delver-cli printed [$out]"
for i in 1 2 3; do
  cmp -s "${pngs[$((i - 1))]}" "$work/out/00000$i.png" || fail "extracted 00000$i.png differs"
done

for page in "$tree"/share/man/man1/*.1.gz; do
  if ! warnings=$(zcat "$page" | groff -man -ww -z 2>&1) || [ -n "$warnings" ]; then
    fail "$(basename "$page") does not render cleanly: $warnings"
  fi
done

if [ "$debian" = ON ]; then
  version_of_changelog=$(zcat "$tree/share/doc/resource-delver/changelog.Debian.gz" | head -n 1)
  [[ $version_of_changelog == "resource-delver ($version-"* ]] ||
    fail "the changelog's first entry [$version_of_changelog] is not for version $version"
fi

if [ "$gui" = ON ]; then
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tree/bin/resource-delver" 2>&1)
  rc=$?
  [ "$rc:$out" = "1:resource-delver: cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)" ] ||
    fail "resource-delver without a display: exit $rc, [$out]"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$tree/bin/resource-delver" --version 2>&1)
  [[ $out == *"$version"* ]] || fail "resource-delver --version printed [$out]"
fi

if [ "$gui" = ON ]; then
  # An icon's size is its PNG header's width and height (bytes 16 to 23, big-endian).
  for size in 16 32 48 64 128 256; do
    icon=$tree/share/icons/hicolor/${size}x$size/apps/$id.png
    read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$icon")
    width=$(((w1 << 24) | (w2 << 16) | (w3 << 8) | w4))
    height=$(((h1 << 24) | (h2 << 16) | (h3 << 8) | h4))
    [ "$width.$height" = "$size.$size" ] || fail "the ${size}x$size icon is ${width}x$height"
  done
  grep -q '<svg' "$tree/share/icons/hicolor/scalable/apps/$id.svg" || fail "the SVG icon is no SVG"

  desktop=$tree/share/applications/$id.desktop
  out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ] ||
    fail "desktop-file-validate: $out"
  exec_line=$(grep '^Exec=' "$desktop")
  [ "$exec_line" = "Exec=resource-delver %f" ] || fail "the desktop entry's $exec_line"
  [ "$(grep '^Icon=' "$desktop")" = "Icon=$id" ] || fail "the desktop entry names another icon"
  [ "$(grep '^StartupWMClass=' "$desktop")" = "StartupWMClass=$id" ] ||
    fail "the desktop entry's StartupWMClass is not $id"
  # Docks and task bars under X11 match a window to its entry by the window's class: the
  # running program's WM_CLASS must name the entry.
  if command -v xvfb-run > /dev/null && command -v xprop > /dev/null &&
    command -v xwininfo > /dev/null; then
    cat > "$work/wm_class.sh" << 'SESSION'
#!/usr/bin/env bash
"$1" & pid=$!
for _ in $(seq 100); do
  window=$(xwininfo -root -tree | awk '/"Kestro Resource Delver v/ { print $1; exit }')
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] && xprop -id "$window" WM_CLASS
kill "$pid"
SESSION
    chmod +x "$work/wm_class.sh"
    class=$(env QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work" timeout 60 \
      xvfb-run -a "$work/wm_class.sh" "$tree/bin/resource-delver" 2> /dev/null)
    [[ $class == "WM_CLASS(STRING) = \"$id\","* ]] ||
      fail "the window's class under X11 is [$class], not $id"
  else
    echo "skipped: the window's class under X11 needs xvfb-run, xprop and xwininfo"
  fi

  metainfo=$tree/share/metainfo/$id.metainfo.xml
  out=$(appstreamcli validate --no-net "$metainfo" 2>&1) && ! grep -qE '^[EW]:' <<< "$out" ||
    fail "appstreamcli validate: $out"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the AppStream file launches another desktop entry"
  for binary in $(sed -n 's|.*<binary>\(.*\)</binary>.*|\1|p' "$metainfo"); do
    [ -x "$tree/bin/$binary" ] || fail "the AppStream file provides $binary, which is not installed"
  done
  grep -q "<release version=\"$version\"" "$metainfo" ||
    fail "the AppStream file has no release $version"
fi

[ "$failures" -eq 0 ] && echo "installed tree checked"
exit $((failures > 0))
