#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test:
#   1. the main build (g++), all unit and whole-program tests through CTest;
#   2. the fuzz build (clang, libFuzzer with ASan and UBSan), each fuzz
#      target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# The benchmarks are built too, so that they keep building; they run apart
# (bench/run.sh), never as tests.
bash scripts/build.sh -DMIREL_BENCH=ON

# Playback and capture tests record through a private sound server; tests
# that need it skip, saying so, when PULSE_SERVER is not set.
eval "$(bash scripts/sound-server.sh start)"
trap 'bash scripts/sound-server.sh stop' EXIT

jobs=$(nproc)
(cd build && ctest --output-on-failure -j "$jobs" --timeout 300)

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DMIREL_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz
bash scripts/run-fuzzers.sh build-fuzz "${MIREL_FUZZ_SECONDS:-30}"
