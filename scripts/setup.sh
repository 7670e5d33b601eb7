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
  # zlib: the skin kit's compressed previews (the launcher does not link it),
  # for Linux and, statically, for the Windows kit
  zlib1g-dev libz-mingw-w64-dev
  wine wine64
  # The OS-free core for 32-bit x86 Linux, run under qemu-user with UBSan
  # (the linux32 preset; GoogleTest cross-built from /usr/src/googletest)
  g++-i686-linux-gnu libubsan1-i386-cross qemu-user-static
  zip  # the demo game for Windows, packed by make demo
  # make package and its tests: the Debian package's dependencies
  # (dpkg-shlibdeps) and lint, the menu entry's check and a start from it
  # through GLib (gio), the Windows zip unpacked, the manual pages formatted
  dpkg-dev lintian desktop-file-utils libglib2.0-bin unzip man-db
  sox  # decodes the sound tests' wave files, as a reference for ours
  # The desktops of tests/desktop, each started by its test: window managers
  # (mutter under a session bus of its own), a Wayland compositor, a sound server
  openbox mutter i3-wm dbus weston pulseaudio pulseaudio-utils pipewire pipewire-bin
  xserver-xorg-video-dummy  # Xorg with two monitors that xrandr sets up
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
