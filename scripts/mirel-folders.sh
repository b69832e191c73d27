# shellcheck shell=bash
# The folders the programs choose (common/paths), for the scripts that must
# find the same ones, and sentences for paths that lead nowhere. Sourced, it
# sets
#   data_home, cache_home, state_home   the XDG base folders
#   config_home                         and the preferences' one
#   data_folder, state_folder           Mirel's own folders below them
# and the functions that make folders (make_folder, make_own_folder).
# An XDG variable counts only when it holds an absolute path, else its
# place below HOME does (HOME when set and not empty, else the account's
# home), as the programs read them: a script that read a relative one would
# put files where no program looks.

mirel_home="${HOME:-}"
if [ -z "$mirel_home" ]; then
  mirel_home="$(getent passwd "$(id -u)" | cut -d: -f6)"
fi
xdg_folder() {
  case "$1" in
    /*) printf '%s\n' "$1" ;;
    *) printf '%s\n' "$mirel_home/$2" ;;
  esac
}
data_home="$(xdg_folder "${XDG_DATA_HOME:-}" .local/share)"
cache_home="$(xdg_folder "${XDG_CACHE_HOME:-}" .cache)"
state_home="$(xdg_folder "${XDG_STATE_HOME:-}" .local/state)"
config_home="$(xdg_folder "${XDG_CONFIG_HOME:-}" .config)"
data_folder="$data_home/com.mirel.desktop"
state_folder="$state_home/com.mirel.desktop"

# What keeps `path` from being reached: "loop" (links that lead round),
# "link" (a link to nothing), "denied" (a folder on its way that may not be
# searched) or "missing". The tools' own errors name a system call, not
# what to do, so they are read here (in the C locale) and never shown.
unreachable_kind() {
  case "$(LC_ALL=C realpath -e -- "$1" 2>&1 >/dev/null || true)" in
    *"Too many levels of symbolic links"*) echo loop ;;
    *"Permission denied"*) echo denied ;;
    *) if [ -L "$1" ]; then echo link; else echo missing; fi ;;
  esac
}

# The same as the start of a sentence.
why_unreachable() {
  case "$(unreachable_kind "$1")" in
    loop) printf '%s leads round in a loop of symbolic links\n' "$1" ;;
    denied) printf '%s cannot be reached: a folder on its way may not be read\n' "$1" ;;
    link) printf '%s is a link to %s, which does not exist\n' "$1" "$(readlink -- "$1")" ;;
    *) printf '%s does not exist\n' "$1" ;;
  esac
}

# Whether a failed command's own error text (in the C locale) says that
# the disk is full: no free byte, no free inode, or the user's quota used.
says_disk_is_full() {
  case "$1" in
    *"No space left on device"* | *"Disk quota exceeded"*) return 0 ;;
  esac
  return 1
}

# Makes `folder` with its parents, or says on standard error what stands in
# the way (a full disk, or the first part of its path that is there but
# leads to no folder) and fails; `again` ends the sentence ("start Mirel
# again").
make_folder() {
  local folder="$1" again="$2" part="" rest said
  if said="$(LC_ALL=C mkdir -p -- "$folder" 2>&1)"; then
    return 0
  fi
  if says_disk_is_full "$said"; then
    echo "The disk that holds $folder is full. Free some space, then $again." >&2
    return 1
  fi
  rest="${folder#/}"
  while [ -n "$rest" ]; do
    part="$part/${rest%%/*}"
    case "$rest" in
      */*) rest="${rest#*/}" ;;
      *) rest="" ;;
    esac
    if [ -L "$part" ] && [ ! -e "$part" ]; then
      if [ "$(unreachable_kind "$part")" = loop ]; then
        echo "$(why_unreachable "$part"). Remove the link, then $again." >&2
      else
        echo "$(why_unreachable "$part"). Create that folder or remove the link, then $again." >&2
      fi
      return 1
    fi
    [ -e "$part" ] || break
    if [ ! -d "$part" ]; then
      echo "$part is a file where Mirel needs a folder. Move it away, then $again." >&2
      return 1
    fi
  done
  echo "Could not make the folder $folder. Check that you may write there, then $again." >&2
  return 1
}

# Makes `folder` as make_folder does, for what no other user may read or
# change: one another user owns is refused, in the words mirel-desktop says
# of it, and the user's own is made theirs alone (through a link, the
# folder it leads to keeps its mode). mirel-desktop checks the folders
# above it too when it starts.
make_own_folder() {
  local folder="$1" again="$2"
  make_folder "$folder" "$again" || return 1
  if [ "$(stat -L -c %u -- "$folder" 2>/dev/null)" != "$(id -u)" ]; then
    echo "$folder belongs to another user: a start of Mirel asks only the Mirel of its own user." >&2
    return 1
  fi
  if [ ! -L "$folder" ]; then
    chmod 700 -- "$folder" 2>/dev/null || true
  fi
}
