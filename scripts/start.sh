#!/usr/bin/env bash
# Installs what is needed, builds the programs as a user runs them (the
# release build in build-release/, which reads no test hook) and starts the
# application. It takes one argument at most, which goes to mirel-desktop:
# --page-bridge=stdio, which puts the page bridge on this terminal in the
# controller page's place; --open-chat, the same as no argument, for the
# desktop's shortcut and the launcher's action; --quit, which ends the
# running Mirel and starts none. While Mirel runs, a start hands over to
# it: its chat opens (or it ends, on --quit), and nothing is built.
#
# The programs' standard error (the desktop's, the widget's, the model
# service's and the inference server's log) goes to mirel.log in the
# user's state folder, not to this terminal: mirel-desktop hands it to its
# log writer once it holds Mirel's place, as it does however it was
# started. The terminal shows this script's own lines and what the desktop
# says before that (where it cannot run on Wayland as the environment asks,
# a display that does not answer) or when its start fails.
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=scripts/mirel-folders.sh
source scripts/mirel-folders.sh

# Ends with a sentence on standard error and status `$2` (1 unless named).
fail() {
  printf '%s\n' "$1" >&2
  exit "${2:-1}"
}

# What stands where one of Mirel's lock files belongs, said in a sentence:
# only a plain file is locked or looked into (the lock's reader would wait
# for a writer at a named pipe for good), and a link is never followed (the
# desktop refuses one too, in the same words).
refuse_unless_lock_file() {
  local file="$1"
  if [ -L "$file" ]; then
    fail "$file is a symbolic link, not Mirel’s lock file. Remove it, then start Mirel again."
  elif [ -d "$file" ]; then
    fail "$file is a folder, not Mirel’s lock file. Remove it, then start Mirel again."
  elif [ -p "$file" ]; then
    fail "$file is a named pipe, not Mirel’s lock file. Remove it, then start Mirel again."
  elif [ -e "$file" ] && [ ! -f "$file" ]; then
    fail "$file is a special file, not Mirel’s lock file. Remove it, then start Mirel again."
  fi
}

# The process that holds the exclusive lock on FILE, from the kernel's list
# of locks: nothing when none does. The list names a file by its inode
# alone (and its device as the file system sees it, which stat may not), so
# a process it names holds FILE only if it has FILE open. Reading the list
# takes no lock: a probe that took one, even for a moment, could make a
# desktop that claims its own just then believe Mirel runs already. Fails
# when the list cannot be read.
lock_holder() {
  local inode pid open
  [ -r /proc/locks ] || return 1
  inode="$(stat -c %i -- "$1" 2>/dev/null)" || return 0
  while read -r pid; do
    for open in "/proc/$pid/fd/"*; do
      if [ "$open" -ef "$1" ]; then
        echo "$pid"
        return 0
      fi
    done
  done < <(awk -v inode="$inode" \
    '$2 == "FLOCK" && $4 == "WRITE" { n = split($6, id, ":"); if (id[n] == inode) print $5 }' /proc/locks 2>/dev/null)
}

# Hands this start over to the running Mirel, whose process is `holder`
# when the kernel's list of locks named it, with this start's arguments:
# the running desktop's own program asks it (the one that speaks its
# language, even when a newer build has replaced it on disk), else this
# installation's. The program says that Mirel runs, and the running one
# opens its chat, or ends on --quit. With neither program at hand, only
# that Mirel runs is said (or, on --quit, that it cannot be asked). Ends
# with the program's status.
hand_over() {
  local holder="$1" program="" status=0 display
  shift
  case "$(readlink -- "/proc/$holder/exe" 2>/dev/null)" in
    */mirel-desktop | */"mirel-desktop (deleted)") program="/proc/$holder/exe" ;;
  esac
  if [ -z "$program" ] && [ -x build-release/bundle/mirel-desktop ]; then
    program=build-release/bundle/mirel-desktop
  fi
  if [ -n "$program" ]; then
    "$program" "$@" 9<&- || status=$?
  elif "$quit"; then
    fail "Mirel runs, but no program of Mirel's is at hand to ask it to quit: quit it from its menu."
  else
    echo "Mirel is already running."
  fi
  if "$quit"; then exit "$status"; fi
  # The holder's display, from its environment, when it can be read.
  if [ -n "$holder" ] && [ -r "/proc/$holder/environ" ]; then
    display="$(tr '\0' '\n' <"/proc/$holder/environ" 2>/dev/null | sed -n 's/^DISPLAY=//p' | head -n 1 || true)"
    if [ -n "$display" ]; then echo "It runs on the display $display."; fi
  fi
  exit "$status"
}

# What start.sh takes, each alone as mirel-desktop takes it; anything else
# is said before anything is locked, installed, built or started (shown as
# bash would read it: a line break or an empty word stays visible).
page_bridge=false
quit=false
case "$#:${1-}" in
  0: | 1:--open-chat) ;;
  1:--quit) quit=true ;;
  1:--page-bridge=stdio) page_bridge=true ;;
  *)
    given="$(printf ' %q' "$@")"
    fail "start.sh does not take ${given# }: it takes no argument, or one of --open-chat, --quit and --page-bridge=stdio." 2
    ;;
esac

# Mirel runs once per user: the running desktop holds a lock on this file.
# A second start hands over to it (above) and stops there, before it builds
# anything or starts a display; so does --quit, which ends a running Mirel
# and starts none. The page bridge keeps no storage and may run beside it.
lock="$data_folder/instance.lock"
if ! "$page_bridge"; then
  # One start at a time per user, from this check until the desktop it
  # starts holds the lock above (or has ended): two starts at once would
  # both find no Mirel running, and both install and build. The lock goes
  # with this script, and no program it starts inherits it.
  start_lock="$data_folder/start.lock"
  refuse_unless_lock_file "$start_lock"
  refuse_unless_lock_file "$lock"
  make_own_folder "$data_folder" "start Mirel again" || exit 1
  if ! { exec 9<>"$start_lock"; } 2>/dev/null || [ ! -f "$start_lock" ]; then
    fail "Could not open $start_lock. Check that you may write there, then start Mirel again."
  fi
  if ! flock --nonblock 9; then
    echo "Another start of Mirel is under way: waiting for it." >&2
    flock 9
  fi
  if [ -e "$lock" ]; then
    running=false
    if holder="$(lock_holder "$lock")"; then
      if [ -n "$holder" ]; then running=true; fi
    else
      # No list to read: a probe of the lock says it.
      held=0
      flock --nonblock --shared --conflict-exit-code 75 "$lock" true 2>/dev/null || held=$?
      if [ "$held" -eq 75 ]; then running=true; fi
    fi
    if "$running"; then hand_over "$holder" "$@"; fi
  fi
  if "$quit"; then
    echo "Mirel is not running."
    exit 0
  fi
fi

# The log: owner-only (prompts and replies pass through the server's log),
# started afresh once it holds 10 MB, the full one kept as mirel.log.1 (by
# the desktop's log writer, mirel-log). Made ready before anything is
# built, so that what stands in its way is said at once, in the writer's
# words. Nothing is changed or written through
# a link: a state folder that is one keeps its target's mode, and a link
# (or anything but a plain file) where the log belongs is refused.
log="$state_folder/mirel.log"
make_own_folder "$state_folder" "start Mirel again" || exit 1
if [ -L "$log" ]; then
  fail "$log is a symbolic link, not Mirel’s log. Remove it, then start Mirel again."
elif [ -d "$log" ]; then
  fail "$log is a folder, not Mirel’s log. Move it away, then start Mirel again."
elif [ -e "$log" ] && [ ! -f "$log" ]; then
  fail "$log is a special file (a named pipe, a socket or a device), not Mirel’s log. Remove it, then start Mirel again."
fi
(umask 077 && touch -- "$log") 2>/dev/null || fail "Could not write Mirel’s log $log. Check that you may write there, then start Mirel again."

# One build at a time in this tree (two users may share it), the
# dependency step with it: the package manager runs once at a time too.
# build.sh keeps the lock it is handed.
# shellcheck source=scripts/build-lock.sh
source scripts/build-lock.sh
refuse_path_cmake_misreads "start Mirel again" || exit 1
lock_build_folder build-release "start Mirel again" || exit 1
bash scripts/install-deps.sh 9<&-
bash scripts/build.sh --release 9<&-
exec 8<&-
desktop=build-release/bundle/mirel-desktop
# The desktop's own way in: Mirel's launcher and icon, for this
# installation. What stands in their way is said, and Mirel starts all the
# same.
bash scripts/install-launcher.sh build-release/bundle 9<&- || true

cleanup=()
trap 'for step in "${cleanup[@]}"; do eval "$step"; done' EXIT

# Qt keeps its sockets in the user's private runtime folder; a session
# without one (a container, a login over ssh) gets one of its own, made by
# mktemp with owner-only access, for as long as Mirel runs.
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ]; then
  XDG_RUNTIME_DIR="$(mktemp -d)"
  export XDG_RUNTIME_DIR
  cleanup+=('rm -rf "$XDG_RUNTIME_DIR"')
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # The widget and the controller page's web engine need a display: without
  # one, Mirel gets a virtual X server of its own for as long as it runs. It
  # runs in a session of its own, so that Control+C on this terminal ends
  # Mirel first and the server only after it.
  display_file="$(mktemp)"
  setsid Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 9<&- &
  xvfb_pid=$!
  cleanup+=('kill "$xvfb_pid" 2>/dev/null || true' 'rm -f "$display_file"')
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done
  if [ ! -s "$display_file" ]; then
    echo "Could not start a virtual display (Xvfb)." >&2
    exit 1
  fi
  export DISPLAY=":$(tr -d '[:space:]' <"$display_file")"
  bash scripts/virtual-display-help.sh "$DISPLAY" >&2
fi

if ! "$page_bridge"; then
  echo "Mirel's log: $log" >&2
fi

# Control+C reaches every program of the terminal's foreground group. The
# desktop runs in this script's background, where it does not, and is ended
# here instead, so that it ends before its display does. (Standard input
# stays the terminal's, for --page-bridge=stdio.)
"$desktop" "$@" <&0 9<&- &
desktop_pid=$!
desktop_running=true
interrupted=false
trap 'interrupted=true; if "$desktop_running"; then kill -TERM "$desktop_pid" 2>/dev/null || true; fi' INT TERM
if ! "$page_bridge"; then
  # The next start may look once this desktop holds its lock, or has
  # ended (a start that failed leaves the place to the next). The kernel's
  # list of locks says who holds it; where that list cannot be read or
  # never names it, a minute is long enough for any start.
  deadline=$((SECONDS + 60))
  while kill -0 "$desktop_pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
    holder="$(lock_holder "$lock")" || holder=""
    [ "$holder" != "$desktop_pid" ] || break
    sleep 0.05 || true
  done
  exec 9<&-
fi
# The desktop's own exit status, whenever it ends: bash keeps the status of
# a background process it has reaped (also one that ended before this
# line) and gives it to every wait for it. Only a wait that a trapped
# signal cut short gives no status of the desktop's, and is waited again.
while :; do
  interrupted=false
  status=0
  wait "$desktop_pid" || status=$?
  "$interrupted" || break
done
desktop_running=false
exit "$status"
