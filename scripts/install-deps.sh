#!/usr/bin/env bash
# Installs the Debian 12 packages Splicora needs to build, run, test and
# package (rsvg-convert renders the icons; dpkg-shlibdeps, desktop-file-validate
# and appstreamcli make and check the package; setpriv of util-linux runs a
# test case as an unprivileged user when the tests run as root; OpenH264
# through GStreamer, libmpeg2's mpeg2dec and libde265's dec265 are the smart
# tests' second decoders; ccache keeps compiled objects between builds of the
# same machine).
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
packages=(
  build-essential cmake pkg-config git ccache
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  libavformat-dev libavcodec-dev libavfilter-dev libswscale-dev libswresample-dev libavutil-dev
  libsdl2-dev
  libgtest-dev libgmock-dev
  ffmpeg xvfb xauth xdotool fonts-dejavu-core imagemagick time
  util-linux
  clang libclang-rt-14-dev
  librsvg2-bin
  dpkg-dev desktop-file-utils appstream
  gstreamer1.0-tools gstreamer1.0-plugins-bad gstreamer1.0-plugins-good libopenh264-7 mpeg2dec
  libde265-examples
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
