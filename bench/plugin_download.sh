#!/usr/bin/env bash
# plugin_download of a 128 MiB archive from the loopback fake code host
# (fetch over TLS, SHA-256, write, rename) against `curl` fetching the same
# address to a file plus `sha256sum` of it; best of 5 each, and peak memory.
# Usage: bench/plugin_download.sh [build-folder] [size-in-MiB]
set -euo pipefail
build=${1:-build-bench}
mib=${2:-128}
program="$build/bench/bench_plugin_download"
work=$(mktemp -d)
coproc server { "$program" serve "$work/certificates" "$mib"; }
trap 'exec {server[1]}>&-; wait "$server_PID" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/certificates"
while read -r line <&"${server[0]}"; do
  [ "$line" = ready ] && break
  export "${line?}"
done
# curl reaches the fake the way the product does: the real host name sent
# to loopback, verified against the test CA.
connect_to=$(tr ',' '\n' <<<"$MIREL_TEST_CONNECT_TO" | grep '^github.com:')

best() { # best wall time of 5 runs, and the peak resident size of that run
  local best_time=999999 best_rss=0
  for _ in 1 2 3 4 5; do
    rm -rf "$work/out" && mkdir -p "$work/out"
    local out
    out=$( { /usr/bin/time -f '%e %M' "$@" >/dev/null; } 2>&1 | tail -1)
    local t=${out% *} m=${out#* }
    if awk "BEGIN{exit !($t < $best_time)}"; then best_time=$t; best_rss=$m; fi
  done
  echo "$best_time $best_rss"
}
curl_and_sum() {
  curl -sS --fail --connect-to "$connect_to" --cacert "$MIREL_TEST_CA_FILE" -o "$work/out/big.zip" "$URL" \
    && sha256sum "$work/out/big.zip"
}
export -f curl_and_sum
export work connect_to
read -r ours ours_kb < <(best "$program" download "$work/out")
read -r theirs theirs_kb < <(best bash -c curl_and_sum)
echo "plugin_download ${mib} MiB: mirel ${ours}s (${ours_kb} KiB peak), curl + sha256sum ${theirs}s (${theirs_kb} KiB peak for the larger of the two)"
goal() { python3 "$(dirname "$0")/goals.py" "$@"; }
status=0
goal at-most "plugin_download time over curl + sha256sum" "$(awk "BEGIN{print $ours / ($theirs > 0 ? $theirs : 0.001)}")" 1.3 x || status=1
# About one archive in memory: the file is streamed, not held twice.
goal at-most "plugin_download peak memory in archives" "$(awk "BEGIN{print $ours_kb / ($mib * 1024)}")" 1.2 archives || status=1
exit $status
