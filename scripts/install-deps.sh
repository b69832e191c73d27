#!/usr/bin/env bash
# Installs every package the build and the tests need, on Debian 12.
# Runs as root or through sudo; does nothing more when everything is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache clang-14 lld-14 libfuzzer-14-dev libclang-rt-14-dev
  pkg-config git ca-certificates
  nlohmann-json3-dev libexpected-dev libfmt-dev
  libssl-dev libcurl4-openssl-dev libicu-dev
  libpng-dev libjpeg62-turbo-dev libwebp-dev libbrotli-dev
  libsecret-1-dev libsecret-tools dbus-x11 gnome-keyring libglib2.0-dev
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev qt6-svg-dev
  libqt6webenginecore6-bin
  libgl-dev libxkbcommon-dev
  libxtst-dev libxi-dev libx11-dev libxrandr-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  xvfb xauth xdotool minisign openssl time jq
  xcompmgr openbox xfwm4 wmctrl xterm
  weston xwayland qt6-wayland
  kwin-wayland xdg-desktop-portal xdg-desktop-portal-kde gnome-shell mutter
  gnome-settings-daemon gnome-terminal dconf-gsettings-backend libglib2.0-bin xfconf xfce4-settings desktop-file-utils
  fonts-dejavu-core libxext-dev
  libpocketsphinx-dev pocketsphinx-en-us libespeak-ng-dev espeak-ng sox
  pulseaudio pulseaudio-utils libpulse-dev libcld2-dev
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# One question to the package database for all of them: a question per
# package took seconds at every start.
declare -A installed=()
while read -r name state; do
  if [ "$state" = installed ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The controller page is built and tested with Node.js and npm. Debian's npm
# package conflicts with a Node.js that carries its own npm (as one from
# another source does), so Debian's are installed only when either is missing.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends nodejs npm
fi
