# shellcheck shell=bash
# One build at a time in a build folder: two at once (two quick starts, or
# two users of one installation) write the same files and break each
# other's build; and a checkout CMake can build in. Sourced by build.sh and
# start.sh.

# Holds an exclusive lock on FOLDER (made when missing) on descriptor 8 for
# as long as that stays open, waiting for another build there to finish
# (and saying so). A caller that holds the lock already passes it down on
# descriptor 8, which is then kept: a second lock of its own would wait for
# that caller for good. Fails with a sentence on standard error, which
# `again` ends ("build Mirel again").
lock_build_folder() {
  local folder="$1" again="$2"
  if [ /dev/fd/8 -ef "$folder" ] && flock --nonblock 8 2>/dev/null; then
    return 0
  fi
  if ! mkdir -p -- "$folder" 2>/dev/null || ! { exec 8<"$folder"; } 2>/dev/null; then
    echo "Could not open the build folder $(realpath -m -- "$folder"). Check that you may write there, then $again." >&2
    return 1
  fi
  if ! flock --nonblock 8; then
    echo "Another build of Mirel is at work in $(realpath -m -- "$folder"): waiting for it to finish." >&2
    flock 8
  fi
}

# CMake reads a backslash in a path as a folder separator, a semicolon as a
# list's separator, and stumbles on a double quote: in a checkout whose
# path holds one it fails naming a folder that does not exist. Fails with a
# sentence naming the character, which `again` ends ("build Mirel again"),
# when the current folder's path holds one.
refuse_path_cmake_misreads() {
  local again="$1" checkout name
  checkout="$(pwd -P)"
  case "$checkout" in
    *\\*) name="a backslash (\\)" ;;
    *\;*) name="a semicolon (;)" ;;
    *\"*) name='a double quote (")' ;;
    *) return 0 ;;
  esac
  echo "Mirel cannot be built in $checkout: its path holds $name, which CMake cannot take in a path. Move the checkout to a folder whose path holds none, then $again." >&2
  return 1
}
