# Shared by the scripts: the project's root, and installing Debian packages that are missing.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The packages each kind of work needs.
build_packages=(cmake ninja-build pkgconf g++ libcli11-dev libsodium-dev libpng-dev zlib1g-dev
  libzstd-dev liblzma-dev liblz4-dev qt6-base-dev fonts-liberation libbz2-dev libbrotli-dev)
# The install check also validates the installed desktop entry, AppStream file and manual pages,
# and reads the running window's class under X11 (Xvfb, xprop, xwininfo); the window tests lay
# the windows out in Liberation Sans and in DejaVu Sans. The command-line check mounts a vfat
# image through FUSE (fusefat, dosfstools) to see names that differ only in case. Every C++
# file is as clang-format-14 makes it (scripts/check-format). stb_image (libstb-dev) is the
# reference decoder of iOS (CgBI) PNGs that the engine converts. fontTools and Python's brotli
# make the WOFF2 font that looking inside is tried on (tests/fixtures/make_woff2.py).
test_packages=(libgtest-dev clang libclang-rt-14-dev desktop-file-utils appstream groff-base
  fonts-dejavu-core xvfb xauth x11-utils fusefat dosfstools clang-format-14 libstb-dev
  python3-fonttools python3-brotli)
bench_packages=(foremost scalpel tar zip unzip bzip2)
# CPack finds the package's dependencies with dpkg-shlibdeps (dpkg-dev), which needs file.
package_packages=(dpkg-dev file lintian desktop-file-utils appstream)
art_packages=(imagemagick librsvg2-bin icoutils fonts-dejavu-core)
# Cross builds (scripts/cross-test): a compiler, GoogleTest's sources, what runs the programs,
# and what unpacks and builds libsodium's Debian source for the target (sodium_for below);
# pkg-config finds libsodium and the decompressors built for the target. The
# Windows build's checks read its programs' icons and manifests with icoutils.
sodium_build_packages=(dpkg-dev make autoconf automake libtool debian-archive-keyring)
cross_aarch64_packages=(cmake ninja-build pkgconf libcli11-dev googletest g++-aarch64-linux-gnu
  qemu-user-static "${sodium_build_packages[@]}")
cross_i386_packages=(cmake ninja-build pkgconf libcli11-dev googletest g++-i686-linux-gnu
  "${sodium_build_packages[@]}")
cross_windows_packages=(cmake ninja-build pkgconf libcli11-dev googletest
  g++-mingw-w64-x86-64-posix wine64 libz-mingw-w64-dev icoutils "${sodium_build_packages[@]}")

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

# The cache of what the scripts build once from Debian's sources (libraries for the cross
# builds, Qt for Windows): outside every build folder, so that a clean build keeps it.
cache=${XDG_CACHE_HOME:-$HOME/.cache}/resource-delver

# version_of PACKAGE: the version of Debian's binary package PACKAGE that this system would
# install; its source package is built at that version.
version_of() {
  local version
  version=$(apt-cache show --no-all-versions "$1" 2> /dev/null | sed -n 's/^Version: //p' | head -1)
  [ -n "$version" ] || { echo "apt-cache knows no $1" >&2; return 1; }
  echo "$version"
}

# fetch_source PACKAGE VERSION WORK: unpacks Debian's source package PACKAGE at VERSION into
# WORK/source, through a source list of its own, so the system's lists stay as they are.
fetch_source() {
  local package=$1 version=$2 work=$3
  mkdir -p "$work"
  chmod 755 "$work"  # apt's download user writes into it
  mkdir -p "$work/lists/partial" "$work/etc"
  # The release and its updates. A version from the security archive may have no source
  # there (this machine's mirror has none): then the release's newest source is built.
  local release
  release=$(. /etc/os-release && echo "$VERSION_CODENAME")
  printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' \
    "Suites: $release $release-updates" 'Components: main' \
    'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' > "$work/etc/src.sources"
  local apt=(apt-get -qq -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/etc"
    -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache")
  (cd "$work" && "${apt[@]}" update &&
    { "${apt[@]}" source --download-only "$package=$version" ||
      "${apt[@]}" source --download-only "$package"; } &&
    dpkg-source -x "${package}_"*.dsc source)
}

# built_once PREFIX WHAT STEPS [ARGUMENT...]: prints PREFIX, first running the function STEPS
# to fill it unless a whole build is there: STEPS WORK PREFIX ARGUMENT... builds in the empty
# folder WORK and installs into PREFIX, which counts as whole only once STEPS has succeeded
# (the mark PREFIX/.whole), so a failed or stopped build is made again from the start. It is
# built where it stays, for what it installs may record its own path. Scripts that run at once
# build it once: the others wait. Its output goes to a log, whose end is shown when it fails.
# WHAT names it.
built_once() {
  local prefix=$1 what=$2 steps=$3
  shift 3
  mkdir -p "$(dirname "$prefix")"
  local lock
  exec {lock}> "$prefix.lock"
  flock "$lock"
  if [ ! -e "$prefix/.whole" ]; then
    echo "building $what (once, into $prefix)" >&2
    local work start=$SECONDS
    work=$(mktemp -d)
    chmod 755 "$work"  # apt's download user reaches the sources' folders in it
    rm -rf "$prefix"
    mkdir -p "$prefix"
    # Started apart from any test of its status, so that its first failing command ends it.
    (set -e; "$steps" "$work" "$prefix" "$@") > "$work/log" 2>&1 &
    if ! wait $!; then
      tail -n 30 "$work/log" >&2
      echo "$what could not be built; the whole log is $work/log" >&2
      exec {lock}>&-
      return 1
    fi
    rm -rf "$work"
    touch "$prefix/.whole"
    echo "built $what in $((SECONDS - start)) s" >&2
  fi
  exec {lock}>&-
  echo "$prefix"
}

# sodium_for TRIPLET CC: prints the folder of a static libsodium (include/, lib/libsodium.a)
# built with the C compiler CC for TRIPLET from Debian's source of the version this system
# would install, for targets Debian has no such library for (no mingw package; the other
# cross builds link statically). Built once, in a few minutes; only what the engine uses
# (--enable-minimal keeps BLAKE2b).
sodium_for() {
  local version
  version=$(version_of libsodium-dev) || return 1
  built_once "$cache/libsodium-$version-$1" "libsodium $version for $1" build_sodium "$1" "$2" \
    "$version"
}
build_sodium() {
  local work=$1 prefix=$2 triplet=$3 cc=$4 version=$5
  fetch_source libsodium "$version" "$work/sodium"
  cd "$work/sodium/source"
  autoreconf -fi
  ./configure --host="$triplet" CC="$cc" --prefix="$prefix" --enable-minimal \
    --disable-shared --enable-static --disable-dependency-tracking
  make -j"$(jobs_here)"
  make install
}

# compression_for TRIPLET CC: prints the folder (include/, lib/, lib/pkgconfig/) of static
# builds for TRIPLET of the decompressors the engine looks inside compressed data with:
# libzstd, liblzma, liblz4 and libbz2, and zlib where Debian has no build for the target (it
# has one for mingw, libz-mingw-w64-dev, which the build finds itself), and brotli's decoder
# (its libbrotlidec and libbrotlicommon, for WOFF2 fonts). Each is built with the C compiler
# CC from Debian's source of the version this system would install, only its library, with a
# pkg-config file (libbz2 has none: CMake's FindBZip2 finds it by its header and library);
# once, in about a minute, into the cache, keyed by the versions, the target and the recipe's
# revision (2: with pkg-config files).
compression_for() {
  local triplet=$1 cc=$2 zstd xz lz4 zlib="" bzip2 brotli
  zstd=$(version_of libzstd-dev) && xz=$(version_of liblzma-dev) && lz4=$(version_of liblz4-dev) &&
    bzip2=$(version_of libbz2-dev) || return 1
  [ "$triplet" = x86_64-w64-mingw32 ] || zlib=$(version_of zlib1g-dev) || return 1
  brotli=$(version_of libbrotli-dev) || return 1
  local key
  key=$(printf '%s\n' "$zstd" "$xz" "$lz4" "$zlib" 2 "$bzip2" "$brotli" | sha256sum | cut -c1-12)
  local names="zstd, xz, lz4, bzip2 and brotli"
  [ -n "$zlib" ] && names="zstd, xz, lz4, bzip2, zlib and brotli"
  built_once "$cache/compression-$triplet-$key" "$names for $triplet" \
    build_compression "$triplet" "$cc" "$zstd" "$xz" "$lz4" "$zlib" "$bzip2" "$brotli"
}
build_compression() {
  local work=$1 prefix=$2 triplet=$3 cc=$4 zstd=$5 xz=$6 lz4=$7 zlib=$8 bzip2=$9 brotli=${10}
  local ar=$triplet-ar
  mkdir -p "$prefix/include" "$prefix/lib"
  fetch_source libzstd "$zstd" "$work/zstd"
  make -C "$work/zstd/source/lib" -j2 libzstd.a CC="$cc" AR="$ar" ZSTD_LEGACY_SUPPORT=0
  cp "$work/zstd/source/lib/libzstd.a" "$prefix/lib/"
  cp "$work/zstd/source/lib/"{zstd.h,zstd_errors.h,zdict.h} "$prefix/include/"
  pkg_config_file "$prefix" libzstd "$zstd" zstd
  fetch_source lz4 "$lz4" "$work/lz4"
  make -C "$work/lz4/source/lib" -j2 liblz4.a CC="$cc" AR="$ar"
  cp "$work/lz4/source/lib/liblz4.a" "$prefix/lib/"
  cp "$work/lz4/source/lib/"{lz4.h,lz4hc.h,lz4frame.h} "$prefix/include/"
  pkg_config_file "$prefix" liblz4 "$lz4" lz4
  fetch_source xz-utils "$xz" "$work/xz"
  (cd "$work/xz/source" &&
    ./configure --host="$triplet" CC="$cc" --prefix="$prefix" --disable-shared --enable-static \
      --disable-threads --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo \
      --disable-lzma-links --disable-scripts --disable-doc --disable-nls \
      --disable-dependency-tracking &&
    make -j2 -C src/liblzma && make -C src/liblzma install)
  if [ -n "$zlib" ]; then
    fetch_source zlib "$zlib" "$work/zlib"
    (cd "$work/zlib/source" && CHOST="$triplet" CC="$cc" ./configure --static --prefix="$prefix" &&
      make -j2 libz.a && make install)
  fi
  # bzip2's own Makefile; its library alone, without the programs and their tests.
  fetch_source bzip2 "$bzip2" "$work/bzip2"
  make -C "$work/bzip2/source" -j2 libbz2.a CC="$cc" AR="$ar" RANLIB="$triplet-ranlib" \
    CFLAGS="-O2 -D_FILE_OFFSET_BITS=64"
  cp "$work/bzip2/source/libbz2.a" "$prefix/lib/"
  cp "$work/bzip2/source/bzlib.h" "$prefix/include/"
  # brotli builds with CMake: its static decoder and common parts, for the target's system.
  fetch_source brotli "$brotli" "$work/brotli"
  local system=Linux
  [ "$triplet" = x86_64-w64-mingw32 ] && system=Windows
  cmake -S "$work/brotli/source" -B "$work/brotli/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_SYSTEM_NAME="$system" -DCMAKE_SYSTEM_PROCESSOR="${triplet%%-*}" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_AR="$(command -v "$ar")" \
    -DCMAKE_RANLIB="$(command -v "$triplet-ranlib")" -DBROTLI_DISABLE_TESTS=ON
  cmake --build "$work/brotli/build" -j2 --target brotlidec-static brotlicommon-static
  cp "$work/brotli/build/libbrotlidec-static.a" "$prefix/lib/libbrotlidec.a"
  cp "$work/brotli/build/libbrotlicommon-static.a" "$prefix/lib/libbrotlicommon.a"
  cp -r "$work/brotli/source/c/include/brotli" "$prefix/include/"
  # The decoder needs the common part after it.
  pkg_config_file "$prefix" libbrotlidec "$brotli" "brotlidec -lbrotlicommon"
}

# pkg_config_file PREFIX NAME VERSION LIBRARY: writes PREFIX/lib/pkgconfig/NAME.pc for the
# library libLIBRARY.a in PREFIX/lib and its headers in PREFIX/include (xz's and zlib's own
# installs write theirs), at Debian's VERSION without its revision.
pkg_config_file() {
  local version=${3%%[-+]*}
  mkdir -p "$1/lib/pkgconfig"
  printf '%s\n' "prefix=$1" 'libdir=${prefix}/lib' 'includedir=${prefix}/include' '' \
    "Name: $2" "Description: $2, built for the target" "Version: ${version#*:}" \
    "Libs: -L\${libdir} -l$4" 'Cflags: -I${includedir}' > "$1/lib/pkgconfig/$2.pc"
}

# cli11_for: prints a folder holding the build machine's CLI11 (headers only, the same for
# every target) and its CMake package, for the cross builds, whose compilers must not see
# the build machine's include folder. Copied once into the cache, keyed by its version.
cli11_for() {
  local version
  version=$(dpkg-query -W -f='${Version}' libcli11-dev) || return 1
  built_once "$cache/cli11-$version" "CLI11 $version's headers" copy_cli11
}
copy_cli11() {
  local prefix=$2
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  cp -r /usr/include/CLI "$prefix/include/"
  cp -r /usr/share/cmake/CLI11 "$prefix/share/cmake/"
}

# jobs_here: how many compilers to run at once on this machine.
jobs_here() {
  nproc 2> /dev/null || echo 2
}

# Qt for Windows (x86-64, static), for the window program's Windows build: Debian's own
# qtbase source of the version the Linux build uses, built with the mingw-w64 compilers and
# the installed Qt's host tools (moc, rcc, uic), with only what the program and its tests
# use. zlib is Debian's mingw build of it and libpng is built from Debian's source beside
# Qt, so the program's own thumbnail decoder and Qt share one of each.
qt_windows_packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev qt6-base-dev
  qt6-base-dev-tools cmake ninja-build "${sodium_build_packages[@]}")
qt_windows_features=(
  -DBUILD_SHARED_LIBS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DBUILD_WITH_PCH=OFF
  -DFEATURE_testlib=ON
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
  # Network for its local sockets alone (a second start hands its files to the running
  # window, ui/file_handoff.h): no TLS, and no public suffix list, whose data would come in
  # under a licence of its own. Qt 6.4 builds its Schannel TLS plugin even without ssl, and
  # it does not compile so, so it goes too.
  -DFEATURE_network=ON -DFEATURE_ssl=OFF -DFEATURE_schannel=OFF -DFEATURE_topleveldomain=OFF
  # No OpenGL: the windows paint with the raster engine. dynamicgl stays on by itself and
  # then does not compile, so it goes too.
  -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF
  # Debian's source drops wintab.h, which tablet events need.
  -DFEATURE_tabletevent=OFF
  -DFEATURE_system_zlib=ON -DFEATURE_system_png=ON
  -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF)

# The same Qt as DLLs, for measuring what shipping Qt's own DLLs beside the programs would
# cost (bench/windows-qt-forms.sh); the release links Qt statically.
qt_windows_shared_features=("${qt_windows_features[@]/#-DBUILD_SHARED_LIBS=OFF/-DBUILD_SHARED_LIBS=ON}")

# qt_windows_prefix [shared]: the folder that Qt for Windows is (or would be) built into,
# keyed by the versions of Qt, zlib and libpng and by the build's options, so a change of any
# of them builds it anew; with "shared", that of its DLL build.
qt_windows_prefix() {
  local qt png zlib key
  qt=$(version_of qt6-base-dev) && png=$(version_of libpng-dev) &&
    zlib=$(version_of libz-mingw-w64-dev) || return 1
  if [ "${1:-}" = shared ]; then
    key=$(printf '%s\n' "$qt" "$png" "$zlib" "${qt_windows_shared_features[@]}" |
      cat - "$root/cmake/toolchains/x86_64-w64-mingw32.cmake" | sha256sum | cut -c1-12)
    echo "$cache/qt-${qt%%+*}-windows-x64-shared-$key"
    return
  fi
  key=$(printf '%s\n' "$qt" "$png" "$zlib" "${qt_windows_features[@]}" |
    cat - "$root/cmake/toolchains/x86_64-w64-mingw32.cmake" | sha256sum | cut -c1-12)
  echo "$cache/qt-${qt%%+*}-windows-x64-$key"
}

# qt_for_windows: prints the folder of Qt for Windows, building it first if it is not in the
# cache (28 minutes here beside other builds, two hours of processor time).
qt_for_windows() {
  need "${qt_windows_packages[@]}"
  local prefix
  prefix=$(qt_windows_prefix) || return 1
  built_once "$prefix" "Qt $(version_of qt6-base-dev) for Windows" build_qt_windows static \
    "$(jobs_here)"
}

# qt_for_windows_shared: prints the folder of the same Qt for Windows built as DLLs
# (Qt6Core.dll, ..., plugins/platforms/qwindows.dll), building it first if it is not in the
# cache. Everything built against it, Qt's DLLs and the program alike, takes the compiler's
# runtime from its DLLs (libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll), as Qt's
# own mingw builds do, so that one C++ runtime serves the program and Qt. Built with at most
# four compilers at once, the machine being shared.
qt_for_windows_shared() {
  need "${qt_windows_packages[@]}"
  local prefix jobs
  prefix=$(qt_windows_prefix shared) || return 1
  jobs=$(jobs_here)
  [ "$jobs" -gt 4 ] && jobs=4
  built_once "$prefix" "Qt $(version_of qt6-base-dev) for Windows as DLLs" build_qt_windows \
    shared "$jobs"
}

# build_qt_windows WORK PREFIX FORM JOBS: builds Qt for Windows, static or shared (FORM), with
# JOBS compilers at once.
build_qt_windows() {
  local work=$1 prefix=$2 form=$3 jobs=$4
  local features=("${qt_windows_features[@]}")
  [ "$form" = shared ] && features=("${qt_windows_shared_features[@]}")
  # Qt's CMake files name the toolchain they were built with, so it is kept beside them. It
  # finds libpng in the prefix.
  { cat "$root/cmake/toolchains/x86_64-w64-mingw32.cmake"
    echo "list(APPEND CMAKE_FIND_ROOT_PATH \"$prefix\")"
    # zlib's static library: its import library would make the program need zlib1.dll.
    echo 'set(ZLIB_USE_STATIC_LIBS ON)'
    # Programs beside Qt's DLLs take the C++ runtime from its DLLs too, as the DLLs do.
    if [ "$form" = shared ]; then echo 'set(CMAKE_EXE_LINKER_FLAGS_INIT "")'; fi
  } > "$prefix/toolchain.cmake"
  fetch_source libpng1.6 "$(version_of libpng-dev)" "$work/png"
  cmake -S "$work/png/source" -B "$work/png/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DSKIP_INSTALL_EXECUTABLES=ON
  cmake --build "$work/png/build"
  cmake --install "$work/png/build"
  fetch_source qt6-base "$(version_of qt6-base-dev)" "$work/qt"
  cmake -S "$work/qt/source" -B "$work/qt/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++ "${features[@]}"
  nice cmake --build "$work/qt/build" -j"$jobs"
  cmake --install "$work/qt/build"
}

# What resource-delver.exe carries of others' code through this Qt: the folders of qtbase's
# src/3rdparty that its options compile for Windows (the hashes of QCryptographicHash,
# number conversion, easing curves, FreeType, HarfBuzz, the sRGB colour profile, libjpeg,
# Markdown, PCRE2, CBOR). zlib and libpng are Debian's mingw zlib and the libpng built beside
# Qt, not Qt's copies; Vulkan Memory Allocator, Android, Gradle, xcb, libpsl, wasm, forkfd
# (Unix) and pixman (ARM) are not built.
qt_windows_parts=(blake2 double-conversion easing freetype harfbuzz-ng icc libjpeg md4 md4c md5
  pcre2 rfc6234 sha1 sha3 tinycbor)

# qt_windows_licences_of QT: prints the folder of the licence texts that a program linked with
# the Qt for Windows in QT carries, made once beside it (QT.licences): Qt's own (the LGPL 3
# and the GPL 3 it builds on), libpng's, and each built-in part's, as its qt_attribution.json
# names them, each named after its part. From Debian's sources of the versions Qt was built
# from; a minute, once.
qt_windows_licences_of() {
  need python3 dpkg-dev debian-archive-keyring >&2  # its output is the folder alone
  built_once "$1.licences" "the licence texts of Qt $(version_of qt6-base-dev) for Windows" \
    qt_windows_licences
}
qt_windows_licences() {
  local work=$1 folder=$2
  fetch_source libpng1.6 "$(version_of libpng-dev)" "$work/png"
  fetch_source qt6-base "$(version_of qt6-base-dev)" "$work/qt"
  local qt=$work/qt/source
  # The version of the source taken (the installed one, or the release's newest where the
  # mirror has no source of it), which the programs' README names.
  basename "$work"/qt/qt6-base_*.dsc .dsc | sed 's/^qt6-base_//' > "$folder/.qt-source"
  cp "$qt/LICENSES/LGPL-3.0-only.txt" "$folder/Qt-LGPL-3.0-only.txt"
  cp "$qt/LICENSES/GPL-3.0-only.txt" "$folder/Qt-GPL-3.0-only.txt"
  cp "$work/png/source/LICENSE" "$folder/libpng-LICENSE.txt"
  /usr/bin/python3 - "$qt/src/3rdparty" "$folder" "${qt_windows_parts[@]}" <<'PYTHON'
import json, os, re, shutil, sys
third, folder, parts = sys.argv[1], sys.argv[2], sys.argv[3:]
for part in parts:
    with open(os.path.join(third, part, "qt_attribution.json"), encoding="utf-8") as f:
        entries = json.loads(f.read(), strict=False)  # its texts run over lines
    for entry in entries if isinstance(entries, list) else [entries]:
        text = entry.get("LicenseFile")
        if text:
            target = os.path.join(folder, f"{part}-{os.path.splitext(text)[0]}.txt")
            shutil.copyfile(os.path.join(third, part, text), target)
            continue
        # A record that names no text: the part's own texts beside it (libjpeg), else, for
        # code in the public domain, what the record says.
        texts = [name for name in sorted(os.listdir(os.path.join(third, part)))
                 if re.match(r"(licen[cs]e|copying|copyright)|.*-license\.txt$", name, re.I)]
        for text in texts:
            shutil.copyfile(os.path.join(third, part, text),
                            os.path.join(folder, f"{part}-{os.path.splitext(text)[0]}.txt"))
        if not texts:
            said = [entry.get(key, "").strip() for key in ("Name", "Copyright", "License")]
            with open(os.path.join(folder, f"{part}-LICENSE.txt"), "a", encoding="utf-8") as out:
                out.write("\n\n".join(line for line in said if line) + "\n\n")
PYTHON
}
