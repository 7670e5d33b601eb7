#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
# Quiet and quick when everything is present already.
set -euo pipefail

packages=(
  cmake make g++ clang libclang-rt-14-dev pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  googletest  # its sources (/usr/src/googletest), cross-built for the Windows tests
  libsdl2-dev libfreetype-dev libfontconfig-dev libx11-dev libxext-dev libxrandr-dev libxtst-dev
  fonts-liberation2 fonts-nanum
  libinih-dev
  xvfb xauth xdotool x11-utils imagemagick
  x11-xserver-utils  # xrdb: the desktop's Xft.dpi, for the launcher at a scale of 2
  xfonts-base  # the core X fonts that SDL's message box needs under Xvfb
  # MinGW-w64: the demo's Windows programs, the Windows compile check and the
  # win64 / win32 presets (the i686 one is built, never run here)
  gcc-mingw-w64-x86-64 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine64
  # The OS-free core for 32-bit x86 Linux, run under qemu-user with UBSan
  # (the linux32 preset; GoogleTest cross-built from /usr/src/googletest)
  g++-i686-linux-gnu libubsan1-i386-cross qemu-user-static
  zip  # the demo game for Windows, packed by make demo
  sox  # decodes the sound tests' wave files, as a reference for ours
  # Screen readers on Linux: the D-Bus headers the bridge is built with (the
  # library itself is opened at run time), the session and accessibility
  # buses, a pyatspi client, dbus-python for the hostile client, and Orca
  # with speech-dispatcher, run headless by the end-to-end tests
  libdbus-1-dev dbus at-spi2-core python3-pyatspi gir1.2-atspi-2.0 python3-dbus orca speech-dispatcher
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "setup: installing ${missing[*]}"
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >/dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
