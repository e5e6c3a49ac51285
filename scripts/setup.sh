# Shared by ./run and ./test: installs the Debian packages the build needs
# when they are missing, then configures and builds into build/.
# Source it; it sets VANTREL_ROOT and VANTREL_BUILD.

set -euo pipefail
VANTREL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VANTREL_BUILD="$VANTREL_ROOT/build"

VANTREL_PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config
  # MSVC names undecorated: LLVM's demangler library
  llvm-dev
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-qpa-plugins
  libgtest-dev
  # installation: icons drawn from SVG, the package, its checks
  librsvg2-bin dpkg-dev desktop-file-utils man-db
  # the real-window tests
  xvfb xdotool x11-utils openbox imagemagick xclip
  # real DLLs and the tools that check them; the Windows builds and their
  # tests under Wine
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64 binutils llvm python3
  # the output forms: the hash (libcrypto), and their oracles gendef and pefile
  libssl-dev mingw-w64-tools python3-pefile
  googletest wine wine64 wine32:i386
  g++-multilib qemu-user msitools wixl  # the core for i386 under qemu-i386 (linux-i386 preset); the MSI installers
)

# Installs whichever of the named packages are missing.
vantrel_install() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

vantrel_build() {
  cmake -S "$VANTREL_ROOT" -B "$VANTREL_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$VANTREL_BUILD" "$@"
}

# Wine runs 32-bit Windows programs through Debian's i386 packages.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "Enabling Debian's i386 architecture, for wine32 (32-bit Windows programs under Wine)"
  if [ "$(id -u)" -eq 0 ]; then dpkg --add-architecture i386; else sudo dpkg --add-architecture i386; fi
fi
vantrel_install "${VANTREL_PACKAGES[@]}"
