#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test:
#   1. the main build (g++), all unit and whole-program tests through CTest;
#   2. the fuzz build (clang, libFuzzer with ASan and UBSan), each fuzz
#      target for a bounded time. The fuzz targets build beside the tests, at
#      the lowest priority: they take the cores that the tests leave idle,
#      most of all while the nested desktops' tests run one after another.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each part says how long it took, so that a slow part shows where it is
# (docs/testing.md keeps the figures).
part_started=$SECONDS
took() {
  echo "test.sh: $1 took $((SECONDS - part_started)) s" >&2
  part_started=$SECONDS
}

bash scripts/install-deps.sh
took "installing the packages"
# The benchmarks are built too, so that they keep building; they run apart
# (bench/run.sh), never as tests.
bash scripts/build.sh -DMIREL_BENCH=ON
took "the main build"

# Playback and capture tests record through a private sound server; tests
# that need it skip, saying so, when PULSE_SERVER is not set.
eval "$(bash scripts/sound-server.sh start)"
fuzz_build=
stop() {
  [ -z "$fuzz_build" ] || kill -- -"$fuzz_build" 2>/dev/null || true
  bash scripts/sound-server.sh stop
}
trap stop EXIT

mkdir -p build-fuzz
set -m # the fuzz build in a process group of its own, which stop() ends whole
# shellcheck source=scripts/compiler-cache.sh
source scripts/compiler-cache.sh
fuzz_options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
  -DMIREL_FUZZ=ON -DBUILD_TESTING=OFF)
add_compiler_cache_options fuzz_options
(
  renice -n 19 -p "$BASHPID" >/dev/null
  cmake -S . -B build-fuzz -G Ninja "${fuzz_options[@]}" >/dev/null
  # A fuzz target that moved to another folder leaves its old program in the
  # folder it was built in, which the runs below would find and run too.
  ninja -C build-fuzz -t cleandead >/dev/null
  cmake --build build-fuzz --target fuzzers
) >build-fuzz/build.log 2>&1 &
fuzz_build=$!
set +m

jobs=$(nproc)
(cd build && ctest --output-on-failure -j "$jobs" --timeout 300)
took "the tests"

if ! wait "$fuzz_build"; then
  fuzz_build=
  cat build-fuzz/build.log >&2
  echo "the fuzz build failed" >&2
  exit 1
fi
fuzz_build=
took "the rest of the fuzz build"
bash scripts/run-fuzzers.sh build-fuzz "${MIREL_FUZZ_SECONDS:-30}"
took "the fuzz runs"
echo "test.sh: all took $SECONDS s" >&2
