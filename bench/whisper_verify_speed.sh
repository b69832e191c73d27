#!/usr/bin/env bash
# Whisper model verification against sha256sum on a file of the model's
# exact size (147,951,465 bytes, cached, so both measure hashing, not the
# disk). Goal: at least 0.9 of sha256sum's speed.
# Usage: bench/whisper_verify_speed.sh [build-folder]
set -euo pipefail
build=${1:-build-bench}
file=$(mktemp)
trap 'rm -f "$file"' EXIT
head -c 147951465 /dev/urandom >"$file"
digest=$(sha256sum "$file" | cut -d' ' -f1)

best() { # best wall time of 5 runs
  local best_time=999999
  for _ in 1 2 3 4 5; do
    local t
    t=$( { /usr/bin/time -f '%e' "$@" >/dev/null; } 2>&1 | tail -1)
    if awk "BEGIN{exit !($t < $best_time)}"; then best_time=$t; fi
  done
  echo "$best_time"
}
cat "$file" >/dev/null # into the page cache before either is timed
ours=$(best "$build/bench/bench_whisper_verify" "$file" "$digest")
theirs=$(best sha256sum "$file")
echo "verify 147,951,465 bytes: mirel ${ours}s, sha256sum ${theirs}s"
python3 "$(dirname "$0")/goals.py" at-least "Whisper model verification speed, sha256sum time over ours" \
  "$(awk "BEGIN{print $theirs / ($ours > 0 ? $ours : 0.001)}")" 0.9 x
