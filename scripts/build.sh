#!/usr/bin/env bash
# Configures and builds the main tree into build/ (installation folder:
# build/bundle), the test build with its tests and test hooks. With
# --release: the build a user runs instead, into build-release/ (installation
# folder: build-release/bundle), which has no tests and reads no test hook.
# Other arguments go to CMake. One build at a time runs in a folder: a
# second one waits for the first to finish.
set -euo pipefail
cd "$(dirname "$0")/.."
folder=build
options=(-DCMAKE_BUILD_TYPE="${MIREL_BUILD_TYPE:-RelWithDebInfo}")
if [ "${1:-}" = --release ]; then
  shift
  folder=build-release
  options=(-DCMAKE_BUILD_TYPE=Release -DMIREL_RELEASE=ON)
fi
# shellcheck source=scripts/compiler-cache.sh
source scripts/compiler-cache.sh
add_compiler_cache_options options
# shellcheck source=scripts/build-lock.sh
source scripts/build-lock.sh
refuse_path_cmake_misreads "build Mirel again" || exit 1
lock_build_folder "$folder" "build Mirel again" || exit 1
# Configured again only when the options differ from the last time: the
# build itself configures again when a CMake file changed, and a configure
# step at every start took as long as the rest of the start.
configuration="$(printf '%s\n' "${options[@]}" "$@")"
if [ ! -f "$folder/build.ninja" ] || [ ! -f "$folder/CMakeCache.txt" ] \
  || [ "$(cat -- "$folder/.mirel-configured" 2>/dev/null)" != "$configuration" ]; then
  cmake -S . -B "$folder" -G Ninja "${options[@]}" "$@" >/dev/null
  printf '%s\n' "$configuration" >"$folder/.mirel-configured"
fi
cmake --build "$folder"
