# Shared by the scripts: the project's root, and installing Debian packages that are missing.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The packages each kind of work needs.
build_packages=(cmake ninja-build g++ libcli11-dev qt6-base-dev fonts-liberation)
test_packages=(libgtest-dev clang libclang-rt-14-dev)
bench_packages=(foremost scalpel tar)

# need PACKAGE...: installs those of the packages that are not installed yet.
need() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  # Several scripts may install at once; each waits for the package lock instead of failing.
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends \
    "${missing[@]}" > /dev/null
}

# build DIR [CMAKE ARGUMENT...]: configures DIR with the arguments and builds everything in it.
build() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" > /dev/null
  cmake --build "$dir"
}
