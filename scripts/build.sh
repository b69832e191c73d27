#!/usr/bin/env bash
# Configures and builds the main tree into build/ (installation folder: build/bundle).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${MIREL_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
cmake --build build
