#!/usr/bin/env bash
# Installs what is needed, builds the programs and starts the application.
# Arguments go to mirel-desktop (for example --page-bridge=stdio, which puts
# the page bridge on this terminal in the controller page's place).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # The widget and the controller page's web engine need a display: without
  # one, Mirel gets a virtual X server of its own for as long as it runs.
  display_file="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$display_file"' EXIT
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done
  if [ ! -s "$display_file" ]; then
    echo "Could not start a virtual display (Xvfb)." >&2
    exit 1
  fi
  export DISPLAY=":$(tr -d '[:space:]' <"$display_file")"
  cat >&2 <<TEXT
No display: Mirel runs on the virtual display $DISPLAY (Xvfb, 1440x900).
Open the widget with two taps of the right Super key:
  DISPLAY=$DISPLAY xdotool key Super_R sleep 0.1 key Super_R
Look at it with a screenshot (ImageMagick):
  DISPLAY=$DISPLAY import -window root mirel.png
or live through a VNC server (x11vnc):
  x11vnc -display $DISPLAY
TEXT
  build/bundle/mirel-desktop "$@"
  exit $?
fi
exec build/bundle/mirel-desktop "$@"
