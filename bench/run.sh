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
build-bench/bench/bench_gmail_search  # goal: at most 1.5 times curl on one connection
bench/plugin_download.sh build-bench  # goal: at most 1.3 x curl + sha256sum, peak memory about one archive
bench/verify_speed.sh build-bench "${MIREL_BENCH_VERIFY_MIB:-1024}"  # goal: >= 95% of openssl dgst -sha256
build-bench/bench/bench_voice_state --benchmark_repetitions=9  # goal: median <= 1 ms
build-bench/bench/bench_speech_first_buffer --benchmark_repetitions=5  # goal: the first samples written <= 300 ms after speak
bench/whisper_verify_speed.sh build-bench  # goal: >= 90% of sha256sum
build-bench/bench/bench_notch_view  # goal: the parser at most 2 ms for 100 KB; goals: reply to painted: 500-item list <= 16 ms, 100 KB <= 100 ms, 1 MB <= 1 s; longest GUI turn < 50 ms; 1 MB holds <= 100 MB
build-bench/bench/bench_voice_listen  # goal: listening to silence uses at most 3 % of one core
build-bench/bench/bench_notch_menu  # goal: a config of 100 models and 50 agents in at most 1 ms median
build-bench/bench/bench_notch_menu_open  # goals: click to the panel's first paint at most 50 ms; a closed menu uses no CPU
cmake --build build-bench --target bench  # widget messages relayed to the page: microseconds a message
cmake --build build-bench --target bench_notch_idle  # goals: a hidden widget uses at most 1 % of one core, an open one at rest at most 2 %
cmake --build build-bench --target bench_main_road  # goal: the system's own time from prompt to reply at most 50 ms
bench/startup.py build-bench  # on the X server in DISPLAY when set; goals: config at the widget <= 500 ms, idle <= 180 MiB, mirel-llama <= 12 ms, page bridge <= 40 ms
(cd controller && node --import tsx ../bench/controller_prompt.mts)  # goal: the page's own time per prompt, median <= 1 ms each way
