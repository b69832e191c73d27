#!/usr/bin/env bash
# A private sound server for the tests: PulseAudio with a null sink whose
# monitor is the default source, so what the widget plays can be recorded
# back, and what is played into the sink is what a microphone would hear.
#
#   eval "$(bash scripts/sound-server.sh start)"   # exports PULSE_SERVER, PULSE_RUNTIME_PATH
#   bash scripts/sound-server.sh stop               # with those variables still set
#
# The server lives in a temporary folder of its own (its socket, pid file,
# state and cookie), so it never meets the user's session server. Root needs
# no --system: with a runtime path of its own the per-user daemon starts for
# root too, after a warning. The socket accepts anonymous clients because
# tests run their programs under temporary home folders without the cookie.
set -euo pipefail

sink=mirel_test

case "${1:-}" in
start)
  command -v pulseaudio >/dev/null 2>&1 || { echo "echo 'sound server: pulseaudio is not installed' >&2"; exit 0; }
  dir=$(mktemp -d "${TMPDIR:-/tmp}/mirel-pulse.XXXXXX")
  export PULSE_RUNTIME_PATH="$dir" PULSE_STATE_PATH="$dir"
  HOME="$dir" pulseaudio -n --daemonize=yes --exit-idle-time=-1 --use-pid-file=yes \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$dir/native" \
    -L "module-null-sink sink_name=$sink" >/dev/null 2>&1 || { echo "echo 'sound server: did not start' >&2"; exit 0; }
  export PULSE_SERVER="unix:$dir/native"
  for _ in $(seq 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  pactl set-default-sink "$sink"
  pactl set-default-source "$sink.monitor"
  echo "export PULSE_RUNTIME_PATH='$dir' PULSE_SERVER='unix:$dir/native'"
  ;;
stop)
  dir="${PULSE_RUNTIME_PATH:-}"
  [ -n "$dir" ] && [ -f "$dir/pid" ] || exit 0
  kill "$(head -n1 "$dir/pid")" 2>/dev/null || true
  for _ in $(seq 50); do
    [ -f "$dir/pid" ] || break
    sleep 0.1
  done
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 start|stop" >&2
  exit 2
  ;;
esac
