# shellcheck shell=bash
# The SHA-256 of a file that may be large, with a word of progress: model
# weights of several gigabytes take a minute or more to read, and silence
# that long looks like a hang. Sourced; needs nothing beyond coreutils.

# Writes sha256sum's line for FILE (of SIZE bytes) on standard output and,
# every two seconds while it reads, the share read so far on standard
# error; fails when sha256sum does. The reader's pid is in hasher_pid while
# it runs, for a trap that ends it with the script.
#
# A script killed outright (kill -9) runs no trap: the reader then gets
# SIGKILL from the kernel as its parent ends (setpriv --pdeathsig), where
# it would otherwise read on for a minute. It gets no copy of descriptor 9
# either, where the caller holds its lock: a reader left running would
# keep the next run out.
hash_with_progress() {
  local file="$1" size="$2" position ticks=0 shown=false status=0
  local -a die_with_us=()
  if setpriv --pdeathsig KILL true 2>/dev/null; then
    die_with_us=(setpriv --pdeathsig KILL --)
  fi
  # From standard input: for a name with a backslash or a line break,
  # sha256sum would escape its output line.
  "${die_with_us[@]}" sha256sum <"$file" 9<&- &
  hasher_pid=$!
  # The figures go to fd 4, standard error itself nowhere: bash's own
  # notice of a reader that was killed ("… Killed sha256sum") is no
  # sentence, and the caller says what failed.
  {
    while kill -0 "$hasher_pid" 2>/dev/null; do
      # Nor do the tools it runs meanwhile hold the caller's lock.
      sleep 0.2 9<&-
      ticks=$((ticks + 1))
      if [ $((ticks % 10)) -ne 0 ] || [ "$size" -le 0 ]; then
        continue
      fi
      # How far sha256sum has read, from the kernel's record of its
      # standard input: no tool in a pipe, nothing to install.
      position="$(sed -n 's/^pos:[[:space:]]*//p' "/proc/$hasher_pid/fdinfo/0" 2>/dev/null 9<&- || true)"
      case "$position" in
        '' | *[!0-9]*) continue ;;
      esac
      # On a terminal each figure takes the place of the last.
      if [ -t 4 ]; then
        printf '\r%d%% hashed' $((position * 100 / size)) >&4
      else
        printf '%d%% hashed\n' $((position * 100 / size)) >&4
      fi
      shown=true
    done
    if "$shown" && [ -t 4 ]; then
      printf '\n' >&4
    fi
    wait "$hasher_pid" || status=$?
  } 4>&2 2>/dev/null
  hasher_pid=""
  return "$status"
}
