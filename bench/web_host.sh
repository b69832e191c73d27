#!/usr/bin/env bash
# The web page host in the real engine (offscreen): a command's round trip
# from the page through the dispatcher and back, and events a second into a
# listening page. Needs a tree built with tests (the probe program).
#   bench/web_host.sh [build folder]
set -euo pipefail
build="${1:-build-bench}"
probe="$build/src/shell/web/web-page-probe"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
run() {
  XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" QT_QPA_PLATFORM=offscreen "$probe" "$1" 2>/dev/null
}
echo "round trip: $(run roundtrip)  (goal: median <= 1 ms)"
echo "events:     $(run events)  (goal: >= 20000 a second)"
