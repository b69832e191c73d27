#!/usr/bin/env bash
# Builds the benchmarks into build-bench/ and runs them all as a user runs
# the programs: on an X server (a private Xvfb when DISPLAY is not set) and
# as an ordinary user, so that the web engine runs with its sandbox and its
# zygotes. Started as root, the benchmarks run as the user mirelbench (or
# MIREL_BENCH_USER), made here when missing; only the start-up benchmark
# keeps root for itself, to count each physical page once, and runs the
# programs it measures as that user.
#
# Each benchmark holds its figures to the project's goals and exits with 1
# when one falls short. The run goes on past a failure and ends with every
# figure beside its goal; it exits with 1 when any fell short or a benchmark
# failed. Never part of the tests: a busy machine would fail them.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIREL_BENCH=ON -DMIREL_WERROR=OFF >/dev/null
cmake --build build-bench
build=$source/build-bench

work=$(mktemp -d)
bench_user=
if [ "$(id -u)" = 0 ]; then
  bench_user=${MIREL_BENCH_USER:-mirelbench}
  if ! id -u "$bench_user" >/dev/null 2>&1; then
    useradd --system --user-group --create-home --home-dir "/var/lib/$bench_user" --shell /usr/sbin/nologin "$bench_user"
  fi
  chown "$bench_user:" "$work"
fi
results=$work/results.tsv
runtime=$work/runtime
touch "$results" && chmod 666 "$results"
mkdir -m 700 "$runtime"
[ -z "$bench_user" ] || chown "$bench_user:" "$runtime"
export MIREL_BENCH_RESULTS=$results XDG_RUNTIME_DIR=$runtime

xvfb=
cleanup() {
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 100); do grep -q . "$work/display" 2>/dev/null && break; sleep 0.05; done
  export DISPLAY=":$(head -1 "$work/display")"
fi
export QT_QPA_PLATFORM=xcb

as_user() {
  if [ -n "$bench_user" ]; then runuser -u "$bench_user" -- "$@"; else "$@"; fi
}

failed=()
# run NAME COMMAND...: one benchmark as the user; its failure is noted, not fatal.
run() {
  local name=$1 status=0
  shift
  echo "== $name"
  as_user "$@" || status=$?
  if [ "$status" != 0 ]; then
    failed+=("$name (status $status)")
  fi
}

run bench_llama_status build-bench/bench/bench_llama_status
run bench_tool_loop build-bench/bench/bench_tool_loop --benchmark_repetitions=5
run bench_google_connect build-bench/bench/bench_google_connect --benchmark_repetitions=5
run bench_model_client_latency build-bench/bench/bench_model_client_latency build-bench/bundle
run llama_bench build-bench/bench/llama_bench --benchmark_repetitions=5
run web_host bench/web_host.sh build-bench
run bench_gmail_search build-bench/bench/bench_gmail_search
run bench_silent_keyring build-bench/bench/bench_silent_keyring
run plugin_download bench/plugin_download.sh build-bench
run verify_speed bench/verify_speed.sh build-bench "${MIREL_BENCH_VERIFY_MIB:-1024}"
run bench_voice_state build-bench/bench/bench_voice_state --benchmark_repetitions=9
run bench_speech_first_buffer build-bench/bench/bench_speech_first_buffer --benchmark_repetitions=5
run whisper_verify_speed bench/whisper_verify_speed.sh build-bench
run bench_notch_view build-bench/bench/bench_notch_view
run bench_notch_huge_reply build-bench/bench/bench_notch_huge_reply
run bench_voice_listen build-bench/bench/bench_voice_listen
run bench_notch_menu build-bench/bench/bench_notch_menu
run bench_notch_menu_open build-bench/bench/bench_notch_menu_open
run relay_throughput python3 bench/relay_throughput.py "$build"
run notch_idle python3 bench/notch_idle.py "$build"
run notch_silent_bus python3 bench/notch_silent_bus.py "$build"
run main_road python3 bench/main_road.py "$build"
# Root keeps its right to read page frames; the programs run as the user.
echo "== startup"
status=0
MIREL_BENCH_USER=$bench_user python3 bench/startup.py "$build" || status=$?
[ "$status" = 0 ] || failed+=("startup (status $status)")
run controller_prompt bash -c 'cd controller && node --import tsx ../bench/controller_prompt.mts'

echo
echo "== figures and goals (load: $(cut -d' ' -f1-3 /proc/loadavg))"
{
  printf 'figure\tvalue\tgoal\t\n'
  cat "$results"
} | column -t -s $'\t'
if [ "${#failed[@]}" != 0 ]; then
  echo
  echo "benchmarks that failed or fell short:"
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
