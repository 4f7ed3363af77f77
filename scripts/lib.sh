# Shared by the scripts: the project's root, and installing Debian packages that are missing.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The packages each kind of work needs.
build_packages=(cmake ninja-build g++ libcli11-dev libsodium-dev zlib1g-dev libzstd-dev liblzma-dev
  liblz4-dev qt6-base-dev fonts-liberation)
# The install check also validates the installed desktop entry, AppStream file and manual pages,
# and reads the running window's class under X11 (Xvfb, xprop, xwininfo); the window tests lay
# the windows out in Liberation Sans and in DejaVu Sans. The command-line check mounts a vfat
# image through FUSE (fusefat, dosfstools) to see names that differ only in case.
test_packages=(libgtest-dev clang libclang-rt-14-dev desktop-file-utils appstream groff-base
  fonts-dejavu-core xvfb xauth x11-utils fusefat dosfstools)
bench_packages=(foremost scalpel tar zip unzip)
# CPack finds the package's dependencies with dpkg-shlibdeps (dpkg-dev), which needs file.
package_packages=(dpkg-dev file lintian desktop-file-utils appstream)
art_packages=(imagemagick librsvg2-bin fonts-dejavu-core)
# Cross builds (scripts/cross-test): a compiler, GoogleTest's sources, what runs the programs,
# and what unpacks and builds libsodium's Debian source for the target (sodium_for below).
sodium_build_packages=(dpkg-dev make autoconf automake libtool debian-archive-keyring)
cross_aarch64_packages=(cmake ninja-build libcli11-dev googletest g++-aarch64-linux-gnu
  qemu-user-static "${sodium_build_packages[@]}")
cross_i386_packages=(cmake ninja-build libcli11-dev googletest g++-i686-linux-gnu
  "${sodium_build_packages[@]}")
cross_windows_packages=(cmake ninja-build libcli11-dev googletest g++-mingw-w64-x86-64-posix
  wine64 "${sodium_build_packages[@]}")

# need PACKAGE...: installs those of the packages that are not installed yet, as root or through
# sudo; where neither is possible it says what to install and stops the script.
need() {
  if ! command -v apt-get > /dev/null || ! command -v dpkg-query > /dev/null; then
    echo "These scripts install Debian packages with apt-get, which this system lacks." >&2
    echo "Install the equivalents of: $*" >&2
    echo "then build with CMake as the README says." >&2
    exit 1
  fi
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo > /dev/null; then
      echo "Missing packages: ${missing[*]}" >&2
      echo "Install them as root, then run this script again:" >&2
      echo "  apt-get install ${missing[*]}" >&2
      exit 1
    fi
    sudo=(sudo)
  fi
  echo "installing: ${missing[*]}"
  # Several scripts may install at once; each waits for the package lock instead of failing.
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
  # sudo clears the environment, so the front end is set behind it.
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends \
    "${missing[@]}" > /dev/null
}

# configure DIR [CMAKE ARGUMENT...]: configures DIR with the arguments.
configure() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" > /dev/null
}

# build DIR [CMAKE ARGUMENT...]: configures DIR with the arguments and builds everything in it.
build() {
  configure "$@"
  cmake --build "$1"
}

# preset NAME [CMAKE ARGUMENT...]: configures the build of CMakePresets.json's preset NAME, with
# the arguments on top of it, and builds everything in it.
preset() {
  local name=$1
  shift
  (cd "$root" && cmake --preset "$name" "$@" > /dev/null && cmake --build --preset "$name")
}

# Warnings fail the build where RD_WERROR=ON (CI sets it), in the builds with the system's
# own compiler.
werror=(-DRD_WERROR="${RD_WERROR:-OFF}")

# sodium_for TRIPLET CC: prints the folder of a static libsodium (include/, lib/libsodium.a)
# built with the C compiler CC for TRIPLET from Debian's source of the version this system
# would install, for targets Debian has no such library for (no mingw package; the other
# cross builds link statically). Built once, in a few minutes, into a cache outside the
# build folders, keyed by version and target; later calls find it there. Only what the
# engine uses is built (--enable-minimal keeps BLAKE2b). The source comes through a source
# list of its own, so the system's lists are left as they are.
sodium_for() {
  local triplet=$1 cc=$2 version
  version=$(apt-cache show --no-all-versions libsodium-dev | sed -n 's/^Version: //p' | head -1)
  [ -n "$version" ] || { echo "apt-cache knows no libsodium-dev" >&2; return 1; }
  local prefix=${XDG_CACHE_HOME:-$HOME/.cache}/resource-delver/libsodium-$version-$triplet
  mkdir -p "$(dirname "$prefix")"
  # Scripts that run at once build it once: the others wait here.
  local lock
  exec {lock}> "$prefix.lock"
  flock "$lock"
  if [ ! -f "$prefix/lib/libsodium.a" ]; then
    echo "building libsodium $version for $triplet (once, into $prefix)" >&2
    local work
    work=$(mktemp -d)
    chmod 755 "$work"  # apt's download user writes into it
    mkdir -p "$work/lists/partial" "$work/etc"
    printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' \
      "Suites: $(. /etc/os-release && echo "$VERSION_CODENAME")" 'Components: main' \
      'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' > "$work/etc/src.sources"
    local apt=(apt-get -qq -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/etc"
      -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache")
    if ! (cd "$work" && "${apt[@]}" update && "${apt[@]}" source --download-only "libsodium=$version" &&
      dpkg-source -x libsodium_*.dsc source && cd source && autoreconf -fi &&
      ./configure --host="$triplet" CC="$cc" --prefix="$prefix.part" --enable-minimal \
        --disable-shared --enable-static --disable-dependency-tracking &&
      make -j2 && make install) > "$work/log" 2>&1; then
      tail -n 20 "$work/log" >&2
      echo "libsodium could not be built for $triplet" >&2
      rm -rf "$work" "$prefix.part"
      exec {lock}>&-
      return 1
    fi
    rm -rf "$work" "$prefix"
    mv "$prefix.part" "$prefix"
  fi
  exec {lock}>&-
  echo "$prefix"
}
