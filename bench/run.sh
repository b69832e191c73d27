#!/usr/bin/env bash
# Builds the benchmarks into build-bench/ and runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIREL_BENCH=ON -DMIREL_WERROR=OFF >/dev/null
cmake --build build-bench
build-bench/bench/bench_llama_status  # goal: well under 10 ms
build-bench/bench/bench_model_client_latency build-bench/bundle  # goal: at most 2 ms added
bench/verify_speed.sh build-bench "${MIREL_BENCH_VERIFY_MIB:-1024}"
