#!/usr/bin/env bash
# Installs what is needed, builds the programs and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
if [ "$#" -eq 0 ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  # The controller page's web engine needs a display; without one the page
  # bridge on standard input/output is the way to drive the back end.
  cat >&2 <<'TEXT'
No display: Mirel is running with its page bridge on this terminal. Type one
JSON request per line, for example
  {"id":1,"invoke":"runtime_status","args":{}}
  {"id":2,"invoke":"notch_message","args":{"message":{"type":"config"}}}
and end with Ctrl-D.
TEXT
  set -- --page-bridge=stdio
fi
exec build/bundle/mirel-desktop "$@"
