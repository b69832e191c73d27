#!/usr/bin/env bash
# Installs what is needed, builds the programs as a user runs them (the
# release build in build-release/, which reads no test hook) and starts the
# application. Arguments go to mirel-desktop (for example
# --page-bridge=stdio, which puts the page bridge on this terminal in the
# controller page's place).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh --release
desktop=build-release/bundle/mirel-desktop

cleanup=()
trap 'for step in "${cleanup[@]}"; do eval "$step"; done' EXIT

# Qt keeps its sockets in the user's private runtime folder; a session
# without one (a container, a login over ssh) gets one of its own, made by
# mktemp with owner-only access, for as long as Mirel runs.
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ]; then
  XDG_RUNTIME_DIR="$(mktemp -d)"
  export XDG_RUNTIME_DIR
  cleanup+=('rm -rf "$XDG_RUNTIME_DIR"')
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # The widget and the controller page's web engine need a display: without
  # one, Mirel gets a virtual X server of its own for as long as it runs. It
  # runs in a session of its own, so that Control+C on this terminal ends
  # Mirel first and the server only after it.
  display_file="$(mktemp)"
  setsid Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  cleanup+=('kill "$xvfb_pid" 2>/dev/null || true' 'rm -f "$display_file"')
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done
  if [ ! -s "$display_file" ]; then
    echo "Could not start a virtual display (Xvfb)." >&2
    exit 1
  fi
  export DISPLAY=":$(tr -d '[:space:]' <"$display_file")"
  bash scripts/virtual-display-help.sh "$DISPLAY" >&2
fi
# Control+C reaches every program of the terminal's foreground group. The
# desktop runs in this script's background, where it does not, and is ended
# here instead, so that it ends before its display does. (Standard input
# stays the terminal's, for --page-bridge=stdio.)
"$desktop" "$@" <&0 &
desktop_pid=$!
trap 'kill -TERM "$desktop_pid" 2>/dev/null || true' INT TERM
status=0
while kill -0 "$desktop_pid" 2>/dev/null; do
  status=0
  wait "$desktop_pid" || status=$?
done
exit "$status"
