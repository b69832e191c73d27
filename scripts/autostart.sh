#!/usr/bin/env bash
# Starts Mirel at login, or no longer: `bash scripts/autostart.sh on` writes
# the XDG autostart entry $XDG_CONFIG_HOME/autostart/com.mirel.Mirel.desktop,
# which the desktop runs at each login and which starts the program of the
# installation Mirel's launcher starts (this checkout's build-release/bundle
# where start.sh installed the launcher; the widget opens on a double tap
# only while Mirel runs); `off` removes it. A file of that name that Mirel
# did not write stays as it is.
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=scripts/mirel-folders.sh
source scripts/mirel-folders.sh
# shellcheck source=scripts/desktop-entry.sh
source scripts/desktop-entry.sh

entry_file="$config_home/autostart/$app_id.desktop"
turn="${1:-}"
if [ "$#" -ne 1 ]; then turn=""; fi
case "$turn" in
  on)
    entry="$(mktemp)"
    trap 'rm -f "$entry"' EXIT
    desktop_entry "$(mirel_installation)" >"$entry"
    place_mirel_file "$entry" "$entry_file" "$entry_mark" "run bash scripts/autostart.sh on again" || exit 1
    echo "Mirel starts at login: $entry_file"
    ;;
  off)
    if [ ! -e "$entry_file" ] && [ ! -L "$entry_file" ]; then
      echo "Mirel does not start at login."
      exit 0
    fi
    mirel_may_replace "$entry_file" "$entry_mark" || exit 1
    if ! rm -f -- "$entry_file" 2>/dev/null; then
      echo "Could not remove $entry_file. Check that you may write there, then run bash scripts/autostart.sh off again." >&2
      exit 1
    fi
    echo "Mirel no longer starts at login."
    ;;
  *)
    echo "Usage: bash scripts/autostart.sh on|off (start Mirel at login, or no longer)" >&2
    exit 2
    ;;
esac
