#!/usr/bin/env bash
# Builds the benchmarks into build-bench/ and runs them all; each prints its
# figure and the goal it is held to.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIREL_BENCH=ON -DMIREL_WERROR=OFF >/dev/null
cmake --build build-bench
build-bench/bench/bench_llama_status  # goal: well under 10 ms
build-bench/bench/bench_tool_loop  # goal: the desktop's own time at most 2 ms a round
build-bench/bench/bench_google_connect  # goal: a whole Google connect under 50 ms against instant fakes
build-bench/bench/bench_model_client_latency build-bench/bundle  # goal: at most 2 ms added
build-bench/bench/llama_bench --benchmark_repetitions=5  # goals: chat overhead <= 1 ms, download at least as fast as curl + openssl dgst
bench/web_host.sh build-bench  # goals: round trip median <= 1 ms, >= 20,000 events a second
bench/verify_speed.sh build-bench "${MIREL_BENCH_VERIFY_MIB:-1024}"  # goal: >= 95% of openssl dgst -sha256
cmake --build build-bench --target bench  # widget messages relayed to the page, against cat
cmake --build build-bench --target bench_notch_idle  # goal: an idle widget uses at most 1 % of one core
