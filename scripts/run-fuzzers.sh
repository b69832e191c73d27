#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, a core each, each
# from its own seed corpus when it has one. Fails on the first finding.
set -euo pipefail
build=$(cd "${1:?fuzz build folder}" && pwd) # absolute: the targets run from a scratch folder
seconds=${2:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
mapfile -t targets < <(find "$build" -type f -executable -name 'fuzz_*' | sort)
if [ "${#targets[@]}" -eq 0 ]; then
  echo "no fuzz targets built" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One target per core: a target that shares its core waits its turn, since a
# slow unit of a starved target would read as a time-out finding. Each run
# leaves its exit status in a file, so reaping order does not matter.
cores=$(nproc)
names=()
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$cores" ]; do wait -n || true; done
  name=$(basename "$target")
  corpus="$work/$name"
  mkdir -p "$corpus"
  seeds="$root/tests/fuzz-seeds/$name"
  [ -d "$seeds" ] && cp -r "$seeds/." "$corpus/"
  (cd "$work" && status=0 && "$target" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=10 -print_final_stats=1 \
    "$corpus" >"$work/$name.log" 2>&1 || status=$?; echo "$status" >"$work/$name.status") &
  names+=("$name")
done
wait
failed=0
for name in "${names[@]}"; do
  if [ "$(cat "$work/$name.status" 2>/dev/null)" = 0 ]; then
    echo "fuzz $name: no finding in ${seconds}s ($(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/$name.log" | tail -1 | awk '{print $2}') runs)"
  else
    echo "fuzz $name: FINDING" >&2
    tail -40 "$work/$name.log" >&2
    failed=1
  fi
done
exit "$failed"
