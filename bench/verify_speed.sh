#!/usr/bin/env bash
# Model file verification against `openssl dgst -sha256` on the same 1 GiB
# file (cached, so both measure hashing, not the disk), plus peak memory of
# each. OpenSSL is the baseline because it runs the same SHA-256 code as we
# do; Debian's sha256sum is about four times slower and would flatter us.
# Usage: bench/verify_speed.sh [build-folder] [size-in-MiB]
set -euo pipefail
build=${1:-build-bench}
mib=${2:-1024}
file=$(mktemp)
trap 'rm -f "$file"' EXIT
head -c "$((mib * 1048576))" /dev/urandom >"$file"
digest=$(openssl dgst -sha256 -r "$file" | cut -d' ' -f1)

best() { # best wall time of 5 runs, and the peak resident size
  local best_time=999999 rss=0
  for _ in 1 2 3 4 5; do
    local out
    out=$( { /usr/bin/time -f '%e %M' "$@" >/dev/null; } 2>&1 | tail -1)
    local t=${out% *} m=${out#* }
    if awk "BEGIN{exit !($t < $best_time)}"; then best_time=$t; fi
    rss=$m
  done
  echo "$best_time $rss"
}
cat "$file" >/dev/null # into the page cache before either is timed
read -r ours ours_kb < <(best "$build/bench/bench_verify_file" "$file" "$digest")
read -r theirs theirs_kb < <(best openssl dgst -sha256 "$file")
echo "verify ${mib} MiB: mirel ${ours}s (${ours_kb} KiB peak), openssl dgst -sha256 ${theirs}s (${theirs_kb} KiB peak)"
python3 "$(dirname "$0")/goals.py" at-least "model verification speed, openssl dgst -sha256 time over ours" \
  "$(awk "BEGIN{print $theirs / ($ours > 0 ? $ours : 0.001)}")" 0.95 x
