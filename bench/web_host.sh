#!/usr/bin/env bash
# The web page host in the real engine: a command's round trip from the page
# through the dispatcher and back (goal: median at most 1 ms), and events a
# second into a listening page (goal: at least 20,000). On the X server in
# DISPLAY when one is set, as users run it; Qt's offscreen platform else.
# Needs a tree built with tests (the probe program).
#   bench/web_host.sh [build folder]
set -euo pipefail
build="${1:-build-bench}"
probe="$build/src/web-page-probe"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
platform=offscreen
[ -z "${DISPLAY:-}" ] || platform=xcb
run() {
  XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" QT_QPA_PLATFORM=$platform "$probe" "$1" 2>/dev/null
}
roundtrip=$(run roundtrip)
events=$(run events)
echo "round trip: $roundtrip"
echo "events:     $events"
field() { python3 -c 'import json, sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$1" "$2"; }
goal() { python3 "$(dirname "$0")/goals.py" "$@"; }
status=0
goal at-most "web host command round trip, median" "$(field "$roundtrip" medianMs)" 1 ms || status=1
goal at-least "web host events into a listening page" "$(field "$events" perSecond)" 20000 "a second" || status=1
exit $status
