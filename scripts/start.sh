#!/usr/bin/env bash
# Installs what is needed, builds the programs and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
if [ -x build/bundle/mirel-desktop ]; then
  exec build/bundle/mirel-desktop "$@"
fi
cat <<'TEXT'
Built build/bundle/mirel-llama, the local model service. It is started by the
desktop program; by hand it runs as
  build/bundle/mirel-llama <model storage folder> build/bundle/resources/runtime/catalog.json
and answers one JSON request per line, for example {"action":"status"}.
TEXT
