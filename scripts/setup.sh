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
  # win64 / win32 presets (the i686 one run under a WoW64 Wine, below)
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
  # Screen readers on Linux: the D-Bus headers the bridge is built with (the
  # library itself is opened at run time), the session and accessibility
  # buses, a pyatspi client, dbus-python for the hostile client, and Orca
  # with speech-dispatcher, run headless by the end-to-end tests
  libdbus-1-dev at-spi2-core python3-pyatspi gir1.2-atspi-2.0 python3-dbus orca speech-dispatcher
)

installed() { [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true) == "install ok installed" ]]; }
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq >/dev/null
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  # The downloaded packages are not needed once installed (about a gigabyte).
  $sudo apt-get clean
fi

# Wine's 32-bit half (wine32:i386, multiarch), for the i686 launcher players
# get and the game's 32-bit programs, only where this machine runs 32-bit x86
# code natively: on a kernel without it, wine32 makes /usr/bin/wine start a
# loader that cannot run, for 64-bit programs too.
probe=$("$(dirname "$0")/probe-32bit.sh") && native=0 || native=$?
case $native in
  0)
    if ! installed wine32:i386; then
      echo "setup: $probe: installing wine32:i386 (multiarch i386)"
      dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
      $sudo apt-get update -qq >/dev/null
      $sudo apt-get install -y -qq --no-install-recommends wine32:i386 >/dev/null
      $sudo apt-get clean
    fi
    ;;
  *)
    if installed wine32:i386; then
      echo "setup: $probe, yet wine32:i386 is installed: /usr/bin/wine then fails or runs emulated (apt-get remove wine32:i386)"
    else
      echo "setup: $probe: no wine32; the i686 Windows tests are left out"
    fi
    ;;
esac

# make test's builds (release, ASan, the Windows and 32-bit ones) and the Wine
# prefix its Wine tests share take about 3 GB beside the sources; a disk that
# fills up mid-run fails tests far from the cause, so say so first.
need_kib=$((3500 * 1024))
free_kib=$(df -Pk "$(dirname "$0")/.." 2>/dev/null | awk 'NR == 2 { print $4 }')
if [[ -n $free_kib && $free_kib -lt $need_kib ]]; then
  echo "setup: only $((free_kib / 1024)) MiB free beside the sources; make test needs about 3.5 GB (builds and a Wine prefix)" >&2
fi
