#!/bin/sh
# Runs a command inside a private D-Bus session with a fresh, unlocked GNOME
# Keyring in a throwaway home, so keyring tests never see the user's own
# secrets and leave nothing behind.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/run" MIREL_TEST_KEYRING=1
dbus-run-session -- sh -c 'printf test | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null && "$@"' \
  with_keyring "$@"
