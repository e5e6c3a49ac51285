# Shared by ./run, ./test and the other scripts: the Debian packages, in
# groups by what needs them, installed when missing; the build into build/.
# Source it (it sets VANTREL_ROOT, and VANTREL_BUILD unless it is set), then
# call vantrel_setup.
#
#   bash scripts/setup.sh --packages run|test   lists what each installs

set -euo pipefail
VANTREL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VANTREL_BUILD="${VANTREL_BUILD:-$VANTREL_ROOT/build}"

# What ./run needs: the window and the command, built and installed.
VANTREL_RUN_PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config
  # MSVC names undecorated: LLVM's demangler library, Debian's default LLVM
  llvm-dev
  # the command's export hash: nettle's SHA-256 (its header; the library,
  # libnettle8, is loaded when a hash is made)
  nettle-dev
  # the window; fontconfig's header, as its start reads fontconfig's
  # configuration ahead of Qt
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libfontconfig-dev
  # the window's pictures, drawn from SVG and decoded with libpng when building;
  # the installed icons (the manual pages take gzip)
  librsvg2-bin libpng-dev
)

# What the tests, the packages, fuzzing and the screenshots need besides.
VANTREL_TEST_PACKAGES=(
  python3 libgtest-dev googletest
  # the package and its checks; GIO and the MIME database, which tell what
  # "Open with" offers for a file
  dpkg-dev desktop-file-utils man-db lintian appstream bash-completion libglib2.0-bin shared-mime-info
  # the real-window tests
  xvfb xdotool x11-utils openbox imagemagick xclip
  # the Linux window read as a screen reader reads it, over AT-SPI
  at-spi2-core python3-pyatspi dbus-x11
  # real DLLs and the tools that check them; the Windows builds and their
  # tests under Wine
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64 binutils llvm
  wine wine64
  # the output forms' oracles: gendef and pefile
  mingw-w64-tools python3-pefile
  # the core as i386 code under qemu-i386 (the linux-i386 preset); the MSI
  # installers
  g++-multilib qemu-user msitools wixl
  # the fuzz target and the sanitizers' runtime for clang; lld-link, which
  # links clang's MSVC-target programs against --implib's libraries
  clang libclang-rt-dev lld
  # ARM64X DLLs made at test time (ARM64 and ARM64EC code in one file, which
  # LLVM 19 and later link), and llvm-readobj-22, which prints both views
  clang-22 lld-22 llvm-22
  # profiles of the command's runs, for the benchmarks' figures
  linux-perf
)

# Packages of Debian's i386 architecture, which only the test set-up
# enables: Wine's 32-bit half, and nettle for the command built as i386
# code (the linux-i386 preset).
VANTREL_TEST_I386_PACKAGES=(wine32:i386 libnettle8:i386)

# Lists the packages of a set-up, one a line: run or test.
vantrel_packages() {
  case "$1" in
    run) printf '%s\n' "${VANTREL_RUN_PACKAGES[@]}" ;;
    test) printf '%s\n' "${VANTREL_RUN_PACKAGES[@]}" "${VANTREL_TEST_PACKAGES[@]}" "${VANTREL_TEST_I386_PACKAGES[@]}" ;;
    *) echo "vantrel_packages: run or test, not '$1'" >&2; return 2 ;;
  esac
}

vantrel_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs whichever of the named packages are missing.
vantrel_install() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  vantrel_as_root apt-get update -qq
  DEBIAN_FRONTEND=noninteractive vantrel_as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Installs what a set-up needs: run (the window and the command) or test
# (everything).
vantrel_setup() {
  if [ "$1" = test ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "Enabling Debian's i386 architecture for the tests: Wine runs 32-bit Windows programs with wine32:i386 (./run does not need it)"
    vantrel_as_root dpkg --add-architecture i386
  fi
  local packages
  mapfile -t packages < <(vantrel_packages "$1")
  vantrel_install "${packages[@]}"
}

# Configures build/ and builds it: vantrel_build [-DOPTION=VALUE]... [BUILD ARGUMENTS]...
# The tests are on unless an option turns them off.
vantrel_build() {
  local options=()
  while [ $# -gt 0 ] && [[ "$1" == -D* ]]; do
    options+=("$1")
    shift
  done
  cmake -S "$VANTREL_ROOT" -B "$VANTREL_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_TESTS=ON \
    "${options[@]}" >/dev/null
  cmake --build "$VANTREL_BUILD" "$@"
}

if [ "${BASH_SOURCE[0]}" = "$0" ] && [ "${1:-}" = --packages ]; then
  vantrel_packages "${2:-}"
fi
