#!/usr/bin/env bash
# Mirel's log writer: appends its standard input to LOG line by line, for as
# long as the input lasts. Usage:
#   bash scripts/write-log.sh LOG [LIMIT_BYTES]
# Once a line would take the log past LIMIT_BYTES (10 MB by default) the log
# starts afresh and the full one is kept as LOG.1. The writer never ends
# before its input does: the programs write their standard error into it,
# and a writer that ended would take their log with it for the rest of the
# run. So a line that cannot be written (the disk is full) is dropped whole,
# never left half written, and counted; once lines can be written again the
# log says how many were lost, and goes on.
#
# The caller has checked that LOG is a regular file or absent, and no link.
# The rotation replaces LOG.1 itself, whatever it is: a link there is
# replaced, never followed.

# No -e: a failed write is handled here, line by line.
set -uo pipefail
log="$1"
limit="${2:-$((10 * 1000 * 1000))}"
# Lengths in bytes, as the file counts them.
export LC_ALL=C
# The log is for its owner alone: prompts and replies pass through it.
umask 077
# A file size limit makes a write fail, as a full disk does, instead of
# ending the writer.
trap '' XFSZ

open=false
size=0
lost=0

open_log() {
  if { exec 3>>"$log"; } 2>/dev/null; then
    open=true
    size="$(stat -c %s -- "$log" 2>/dev/null || echo 0)"
  fi
}

# Appends one line, or leaves the log as it was before it: a write that
# ran out of room part way is cut off again.
append() {
  if ! "$open"; then
    open_log
    "$open" || return 1
  fi
  if printf '%s\n' "$1" 2>/dev/null >&3; then
    size=$((size + ${#1} + 1))
    return 0
  fi
  # Through the descriptor: the file written to, whatever its name is now.
  truncate -s "$size" /dev/fd/3 2>/dev/null
  return 1
}

rotate() {
  exec 3>&-
  open=false
  # -T: LOG.1 is replaced as it is, a link included, and never taken for
  # a folder to move the log into.
  if mv -f -T -- "$log" "$log.1" 2>/dev/null || [ ! -e "$log" ]; then
    open_log
    return
  fi
  # LOG.1 cannot be replaced (a folder stands there): the log starts
  # afresh without keeping the full one, rather than grow without end.
  open_log
  if "$open" && truncate -s 0 /dev/fd/3 2>/dev/null; then
    size=0
    append "Mirel's log could not be kept as $log.1, which is not a file: it starts afresh." || true
  fi
}

# The line that stands for the lines lost, by their count.
lost_lines() {
  local lines="lines"
  if [ "$1" -eq 1 ]; then
    lines="line"
  fi
  printf "Mirel's log lost %d %s here, which could not be written (is the disk full?)." "$1" "$lines"
}

open_log
while IFS= read -r line || [ -n "$line" ]; do
  if [ $((size + ${#line} + 1)) -gt "$limit" ]; then
    rotate
  fi
  # The count of lines lost goes in with the next line that is written, in
  # one write: a count that found room while that line did not would be
  # followed by a second one.
  if [ "$lost" -gt 0 ]; then
    if append "$(lost_lines "$lost")"$'\n'"$line"; then
      lost=0
    else
      lost=$((lost + 1))
    fi
  elif ! append "$line"; then
    lost=1
  fi
done
