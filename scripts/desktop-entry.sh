# shellcheck shell=bash
# Mirel's desktop entry, in the freedesktop.org desktop entry format that
# desktops read: the launcher in $XDG_DATA_HOME/applications and the login start
# in $XDG_CONFIG_HOME/autostart are the same entry, which starts Mirel's
# program in its installation folder (`mirel-desktop`, which while Mirel
# runs opens its chat) and names the windows of Mirel's programs by their
# class "Mirel"; `cmake --install` writes the same entry for the
# installation it lays down. Every file Mirel puts where the desktop looks
# carries a mark of Mirel's (an entry its key X-Mirel-Installation, an icon
# its PNG text "Mirel"); a file of that name without it is the user's, and
# is never replaced or removed. Sourced after mirel-folders.sh from the
# checkout's top folder, it sets
#   app_id      the desktop's name for Mirel, its entry's and its icon's
#               (CMakeLists.txt says the same to the programs)
#   checkout    this checkout's folder
# and defines the functions below.

app_id=com.mirel.Mirel
checkout="$(pwd -P)"

# Marks of Mirel's own files, as grep reads them (in the C locale).
entry_mark='^X-Mirel-Installation='
icon_mark='tEXtMirel'

# `text` as a string value of an entry: a backslash, a line break, a tab
# and a carriage return escaped as desktop entries escape them.
string_value() {
  local text="$1"
  text="${text//\\/\\\\}"
  text="${text//$'\n'/\\n}"
  text="${text//$'\t'/\\t}"
  text="${text//$'\r'/\\r}"
  printf '%s' "$text"
}

# A string value of an entry as it reads: its escapes undone.
entry_string() {
  local text="$1" read=""
  while [ -n "$text" ]; do
    if [ "${text:0:1}" = '\' ] && [ "${#text}" -ge 2 ]; then
      case "${text:1:1}" in
        s) read+=' ' ;;
        n) read+=$'\n' ;;
        t) read+=$'\t' ;;
        r) read+=$'\r' ;;
        \\) read+='\' ;;
        *) read+="${text:0:2}" ;;
      esac
      text="${text:2}"
    else
      read+="${text:0:1}"
      text="${text:1}"
    fi
  done
  printf '%s' "$read"
}

# The installation the desktop starts Mirel from, on standard output: the
# one Mirel's launcher names (the first entry of that name the desktop
# finds, in $XDG_DATA_HOME/applications and then in each folder of
# $XDG_DATA_DIRS, when it is Mirel's and its program is there), else this
# checkout's build-release/bundle, the installation start.sh builds and
# installs the launcher for. The shortcut and the start at login run what
# the launcher runs.
mirel_installation() {
  local folder entry named folders
  IFS=: read -r -a folders <<<"${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
  for folder in "$data_home" "${folders[@]}"; do
    case "$folder" in
      /*) ;;
      *) continue ;;
    esac
    entry="$folder/applications/$app_id.desktop"
    [ -e "$entry" ] || continue
    # Only a file is read: a named pipe there would never end.
    [ -f "$entry" ] || break
    named="$(LC_ALL=C sed -n 's/^X-Mirel-Installation=//p' -- "$entry" 2>/dev/null | head -n 1 || true)"
    named="$(entry_string "$named")"
    if [ -n "$named" ] && [ -x "$named/mirel-desktop" ]; then
      printf '%s\n' "$named"
      return
    fi
    break
  done
  printf '%s\n' "$checkout/build-release/bundle"
}

# `text` as one argument of the Exec key: in double quotes, with the four
# characters desktop entries reserve inside them escaped, a percent sign
# doubled (it would start a field code), and then escaped as any string
# value is.
exec_argument() {
  local text="$1"
  text="${text//\\/\\\\}"
  text="${text//\"/\\\"}"
  text="${text//\`/\\\`}"
  text="${text//\$/\\\$}"
  text="${text//%/%%}"
  string_value "\"$text\""
}

# The entry for the installation in the folder `bundle`, on standard output:
# Mirel itself (a start while it runs opens its chat), and its two actions,
# which desktops offer on a right click of the launcher; it has one window,
# so GNOME offers no "New Window" for it. The program runs directly, not
# through a script: a desktop's shortcut opens the chat as fast as the
# program can. Version 1.4 is the newest that Debian 12's
# desktop-file-validate knows.
desktop_entry() {
  local start
  start="$(exec_argument "$1/mirel-desktop")"
  # GLib looks for an entry's program before it reads the field codes, and
  # would not find one whose path holds a percent sign (doubled here): the
  # desktop would leave the entry out. env, which it finds, runs it then.
  case "$1" in
    *%*) start="env $start" ;;
  esac
  cat <<EOF
[Desktop Entry]
Type=Application
Version=1.4
Name=Mirel
Comment=A local-first personal assistant
Exec=$start
Icon=$app_id
Terminal=false
StartupNotify=false
StartupWMClass=Mirel
X-GNOME-SingleWindow=true
Categories=Utility;
Actions=open-chat;quit;
X-Mirel-Installation=$(string_value "$1")

[Desktop Action open-chat]
Name=Open chat
Exec=$start --open-chat

[Desktop Action quit]
Name=Quit Mirel
Exec=$start --quit
EOF
}

# Whether `file` may be written or removed as Mirel's: there is nothing of
# that name, or a plain file that carries `mark`. Otherwise says on standard
# error what is there, and that it stays as it is. A link is never followed:
# whatever it leads to is not Mirel's to change.
mirel_may_replace() {
  local file="$1" mark="$2"
  if [ -L "$file" ]; then
    echo "$file is a symbolic link, not Mirel’s file: left as it is." >&2
  elif [ -d "$file" ]; then
    echo "$file is a folder, not Mirel’s file: left as it is." >&2
  elif [ ! -e "$file" ]; then
    return 0
  elif [ ! -f "$file" ]; then
    echo "$file is a special file, not Mirel’s file: left as it is." >&2
  elif LC_ALL=C grep -qa -e "$mark" -- "$file" 2>/dev/null; then
    return 0
  elif [ ! -r "$file" ]; then
    echo "$file cannot be read, so it is not known to be Mirel’s: left as it is." >&2
  else
    echo "$file was not written by Mirel: left as it is." >&2
  fi
  return 1
}

# Puts a copy of `source` at `file`, Mirel's own (marked with `mark`), unless
# a file of the user's is there (see mirel_may_replace): whole, through a
# temporary file in the same folder renamed over it, so that a desktop never
# reads half a file; untouched when it holds the same already. Fails with 1
# where a file of the user's stays, with 2 where the file could not be
# written, saying what stands in the way (`again` ends that sentence). Sets
# `placed` to whether the file changed.
place_mirel_file() {
  local source="$1" file="$2" mark="$3" again="$4" folder temporary written=false
  placed=false
  mirel_may_replace "$file" "$mark" || return 1
  if [ -f "$file" ] && cmp -s -- "$source" "$file"; then
    return 0
  fi
  folder="$(dirname -- "$file")"
  make_folder "$folder" "$again" || return 2
  if ! temporary="$(mktemp -- "$folder/.${file##*/}.XXXXXX" 2>/dev/null)"; then
    echo "Could not write in the folder $folder. Check that you may write there, then $again." >&2
    return 2
  fi
  if ! cat -- "$source" >"$temporary" 2>/dev/null || ! chmod 644 -- "$temporary" 2>/dev/null; then
    rm -f -- "$temporary"
    echo "Could not write $file. Check that the disk has room, then $again." >&2
    return 2
  fi
  # Where nothing was, a hard link makes the file only while nothing is
  # there still: a file made meanwhile (the user's, or the same one written
  # by another run) is looked at again as this run found it.
  if [ -e "$file" ]; then
    mv -f -T -- "$temporary" "$file" 2>/dev/null && written=true
  elif ln -T -- "$temporary" "$file" 2>/dev/null; then
    written=true
  elif [ -e "$file" ] || [ -L "$file" ]; then
    rm -f -- "$temporary"
    place_mirel_file "$@"
    return
  fi
  rm -f -- "$temporary"
  if ! "$written"; then
    echo "Could not write $file. Check that you may write there, then $again." >&2
    return 2
  fi
  placed=true
}
