#!/usr/bin/env bash
# Reads back what a Windows program carries in its resources:
#   resources_test.sh EXE...
# Its icon group holds the icon at 16, 20, 24, 32, 40, 48, 64 and 256 px, each 32 bits per
# pixel (alpha included), and its application manifest (RT_MANIFEST 1) is well-formed XML that
# runs it as the invoking user, names Windows 10 and 11, asks for long paths, per-monitor v2
# DPI awareness and Common Controls 6. Reads the files with icoutils (wrestool, icotool), runs
# nothing.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for exe in "$@"; do
  name=$(basename "$exe")
  # The group icon (type 14), with its images, as one .ico.
  wrestool -x --type=14 --name=1 -o "$work/$name.ico" "$exe" 2> /dev/null &&
    [ -s "$work/$name.ico" ] || fail "$name: no icon group 1"
  sizes=$(icotool -l "$work/$name.ico" |
    sed -n 's/.*--width=\([0-9]*\) --height=\([0-9]*\) --bit-depth=\([0-9]*\).*/\1x\2@\3/p' |
    sort -n | tr '\n' ' ')
  [ "$sizes" = "16x16@32 20x20@32 24x24@32 32x32@32 40x40@32 48x48@32 64x64@32 256x256@32 " ] ||
    fail "$name: the icon holds $sizes"
  echo "$name: icon at $sizes"

  wrestool -x --type=24 --name=1 -R -o "$work/$name.manifest" "$exe" 2> /dev/null ||
    fail "$name: no manifest"
  [ -s "$work/$name.manifest" ] || fail "$name: no manifest"
  /usr/bin/python3 - "$work/$name.manifest" "$name" <<'PYTHON' || fail "$name: the manifest above"
import sys
import xml.etree.ElementTree as tree

manifest, name = sys.argv[1], sys.argv[2]
root = tree.parse(manifest).getroot()
v1, v3 = "{urn:schemas-microsoft-com:asm.v1}", "{urn:schemas-microsoft-com:asm.v3}"
compatibility = "{urn:schemas-microsoft-com:compatibility.v1}"
settings2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
settings2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
def text(path):
    found = root.find(path)
    return None if found is None else (found.text or "").strip()
def attribute(path, key):
    found = root.find(path)
    return None if found is None else found.get(key)
wanted = {
    "assembly": (root.tag, v1 + "assembly"),
    "execution level": (attribute(f".//{v3}requestedExecutionLevel", "level"), "asInvoker"),
    "supported OS (Windows 10 and 11)":
        ([os.get("Id") for os in root.iter(compatibility + "supportedOS")],
         ["{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"]),
    "long paths": (text(f".//{settings2016}longPathAware"), "true"),
    "DPI awareness": (text(f".//{settings2016}dpiAwareness"), "PerMonitorV2"),
    "DPI awareness before Windows 10 1607": (text(f".//{settings2005}dpiAware"), "true/pm"),
    "Common Controls":
        ([(a.get("name"), a.get("version"), a.get("publicKeyToken"))
          for a in root.iter(v1 + "assemblyIdentity") if a.get("name", "").endswith("Common-Controls")],
         [("Microsoft.Windows.Common-Controls", "6.0.0.0", "6595b64144ccf1df")]),
}
bad = [f"{what}: {got!r}, not {want!r}" for what, (got, want) in wanted.items() if got != want]
for line in bad:
    print(f"{name}: {line}", file=sys.stderr)
sys.exit(1 if bad else 0)
PYTHON
  echo "$name: manifest: asInvoker, Windows 10 and 11, long paths, per-monitor v2, Common Controls 6"
done
