#!/usr/bin/env bash
# Opens Mirel's chat from any window with a shortcut of the desktop's own:
# `bash scripts/shortcut.sh on [KEYS]` binds KEYS (Ctrl+Alt+Space unless
# named, written as modifiers and a key joined by "+": Ctrl, Alt, Shift,
# Super, and a key name such as Space, M or F12) in the desktop's shortcut
# settings to `mirel-desktop --open-chat` of the installation Mirel's
# launcher starts (this checkout's build-release/bundle where start.sh
# installed the launcher), which opens the chat of the running Mirel, or
# starts Mirel; the program itself, not a script, so that the chat opens
# as soon as the program can open it. `off` removes Mirel's own
# shortcut and nothing else. GNOME (its custom shortcuts, which
# gnome-settings-daemon carries out) and Xfce (xfce4-keyboard-shortcuts)
# have such settings; KDE Plasma has the shortcut through its global
# shortcuts portal, which the widget registers itself; elsewhere a sentence
# says what to bind. A shortcut of the user's or the desktop's already on
# those keys stays, and is named, with keys that are free there.
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=scripts/mirel-folders.sh
source scripts/mirel-folders.sh
# shellcheck source=scripts/desktop-entry.sh
source scripts/desktop-entry.sh

usage="Usage: bash scripts/shortcut.sh on [KEYS] | off (KEYS like Ctrl+Alt+Space, the default)"

# `text` in single quotes, as the desktops read a command line (the
# shell's quoting).
single_quoted() {
  printf "'%s'" "${1//\'/\'\\\'\'}"
}

# The command the shortcut runs: the program, in single quotes. A percent
# sign in its path is read as itself by some desktops (GNOME 43's settings
# daemon, Xfce) and as the start of a field code by others (GLib's
# command-line launcher drops %f and %u), so a path that holds one is not
# written out: sh has printf spell it, from its octal escape.
program="$(mirel_installation)/mirel-desktop"
case "$program" in
  *%*)
    spelled="${program//\\/\\\\}"
    spelled="${spelled//%/\\045}"
    command_line="sh -c 'exec \"\$(printf \"\$0\")\" --open-chat' $(single_quoted "$spelled")"
    ;;
  *) command_line="$(single_quoted "$program") --open-chat" ;;
esac

# KEYS as the desktops write shortcuts (GTK's accelerators: <Control><Alt>space),
# or nothing when they are no shortcut. `control` is how the desktop names
# Control (<Control>, or Xfce's <Primary>).
accelerator() {
  local keys="$1" control="$2" part modifiers="" key
  # Names of letters, digits and "_", joined by single "+": an empty part
  # or a line break would reach the desktop's settings as a broken
  # shortcut, or as two.
  [[ "$keys" =~ ^([A-Za-z]+\+)*[A-Za-z0-9_]+$ ]] || return 1
  IFS=+ read -r -a parts <<<"$keys"
  key="${parts[${#parts[@]}-1]}"
  for part in "${parts[@]:0:${#parts[@]}-1}"; do
    case "${part,,}" in
      ctrl | control | primary) modifiers+="$control" ;;
      alt) modifiers+="<Alt>" ;;
      shift) modifiers+="<Shift>" ;;
      super) modifiers+="<Super>" ;;
      *) return 1 ;;
    esac
  done
  # A modifier is pressed with a key, never alone ("Ctrl+Alt").
  case "${key,,}" in
    ctrl | control | primary | alt | shift | super) return 1 ;;
  esac
  if [ "${#key}" -eq 1 ] || [ "${key,,}" = space ]; then key="${key,,}"; fi
  printf '%s%s\n' "$modifiers" "$key"
}

# An accelerator in one form whatever the desktop's spelling, into
# `keys_as_one`: its modifiers in one order (Primary and Ctrl read as
# Control), its key in lower case; empty for no keys. Without a program
# of its own: it runs for every shortcut of the desktop's.
same_keys() {
  local accelerator="$1" modifier found=" "
  while [[ "$accelerator" =~ ^\<([A-Za-z0-9_]+)\>(.*)$ ]]; do
    modifier="${BASH_REMATCH[1],,}"
    case "$modifier" in
      primary | ctrl) modifier=control ;;
    esac
    found+="$modifier "
    accelerator="${BASH_REMATCH[2]}"
  done
  keys_as_one=""
  [ -n "$accelerator" ] || return 0
  for modifier in alt control hyper meta shift super; do
    if [[ "$found" == *" $modifier "* ]]; then keys_as_one+="$modifier+"; fi
  done
  keys_as_one+="${accelerator,,}"
}

# `text` as a string of GSettings' values (GVariant's text form).
gvariant_string() {
  local text="$1"
  text="${text//\\/\\\\}"
  text="${text//\'/\\\'}"
  printf "'%s'" "$text"
}

# The text that a string of GSettings' values holds, as gsettings prints it:
# in single quotes, or in double quotes when it holds a single quote, with
# backslash escapes (\n, \uXXXX) that printf's %b reads as GLib wrote them.
gvariant_text() {
  local text="$1" quote="${1:0:1}"
  case "$quote" in
    \' | \") ;;
    *)
      printf '%s' "$text"
      return
      ;;
  esac
  text="${text:1:${#text}-2}"
  text="${text//\\$quote/$quote}"
  printf '%b' "$text"
}

# The desktop's shortcuts in use, as the desktop's part below notes them:
# each one's keys in one form (same_keys) and, at the same place, who has
# them, as a sentence names them.
in_use_keys=()
in_use_holders=()
note_in_use() {
  same_keys "$1"
  [ -n "$keys_as_one" ] || return 0
  in_use_keys+=("$keys_as_one")
  in_use_holders+=("$2")
}

# Who has KEYS among the shortcuts in use, into `holder`; fails when none
# has them.
holder_of() {
  local index
  same_keys "$(accelerator "$1" "<Control>")"
  for index in "${!in_use_keys[@]}"; do
    if [ "${in_use_keys[index]}" = "$keys_as_one" ]; then
      holder="${in_use_holders[index]}"
      return 0
    fi
  done
  return 1
}

# Keys that a sentence may name instead of those asked for, the first one
# that no shortcut in use has; each is free on GNOME and Xfce as they come.
suggested_keys=(Ctrl+Alt+Space Ctrl+Alt+M Super+Shift+M Ctrl+Super+M Ctrl+Shift+F12)

# Fails with a sentence when a shortcut in use has KEYS: it stays, and
# keys that are free here are named instead (checked before they are).
refuse_keys_in_use() {
  local keys="$1" holder candidate advice="Name other keys: bash scripts/shortcut.sh on KEYS"
  holder_of "$keys" || return 0
  local taken_by="$holder"
  for candidate in "${suggested_keys[@]}"; do
    if ! holder_of "$candidate"; then
      advice="Name keys that are free here: bash scripts/shortcut.sh on $candidate"
      break
    fi
  done
  echo "$taken_by already uses $keys: it stays, and Mirel’s shortcut is not set. $advice" >&2
  return 1
}

# GNOME: a custom shortcut of Mirel's own at a path of its own, listed
# among the user's custom shortcuts, which gnome-settings-daemon's media
# keys part carries out.
gnome_schema=org.gnome.settings-daemon.plugins.media-keys
gnome_path=/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/mirel/
gnome_name="Open Mirel chat"

# The listed custom shortcuts' paths, one a line; fails when the list holds
# anything else (it is then left as it is).
gnome_custom_paths() {
  local listed item
  listed="$(gsettings get "$gnome_schema" custom-keybindings)" || return 1
  listed="${listed#@as }"
  listed="${listed#[}"
  listed="${listed%]}"
  IFS=, read -r -a items <<<"$listed"
  for item in "${items[@]}"; do
    item="${item# }"
    [ -n "$item" ] || continue
    [[ "$item" =~ ^\'(/[A-Za-z0-9_./-]*/)\'$ ]] || return 1
    printf '%s\n' "${BASH_REMATCH[1]}"
  done
}

gnome_set_paths() {
  local list="" path
  for path in "$@"; do list+="${list:+, }'$path'"; done
  gsettings set "$gnome_schema" custom-keybindings "[$list]"
}

# Notes GNOME's shortcuts in use (note_in_use): the user's custom ones at
# `paths` (one a line) but Mirel's own, and GNOME's own in every schema of
# keybindings, the media keys' among them, as they come or as the user set
# them.
gnome_note_shortcuts_in_use() {
  local paths="$1" path name schema key value
  while read -r path; do
    if [ -z "$path" ] || [ "$path" = "$gnome_path" ]; then continue; fi
    value="$(gsettings get "$gnome_schema.custom-keybinding:$path" binding 2>/dev/null || true)"
    name="$(gsettings get "$gnome_schema.custom-keybinding:$path" name 2>/dev/null || true)"
    note_in_use "$(gvariant_text "$value")" "Your custom shortcut “$(gvariant_text "$name")”"
  done <<<"$paths"
  for schema in $(gsettings list-schemas | grep -E '\.keybindings$' || true) "$gnome_schema"; do
    while read -r _ key value; do
      # Each of the key's accelerators, in its quotes.
      while [[ "$value" =~ \'([^\']*)\'(.*)$ ]]; do
        value="${BASH_REMATCH[2]}"
        note_in_use "${BASH_REMATCH[1]}" "GNOME’s shortcut $key ($schema)"
      done
    done < <(gsettings list-recursively "$schema" 2>/dev/null || true)
  done
}

gnome_on() {
  local keys="$1" binding schema paths
  if ! command -v gsettings >/dev/null 2>&1 || ! gsettings list-keys "$gnome_schema.custom-keybinding:$gnome_path" >/dev/null 2>&1; then
    echo "GNOME’s shortcut settings cannot be reached here (gsettings and gnome-settings-daemon’s schemas are needed)." >&2
    return 1
  fi
  binding="$(accelerator "$keys" "<Control>")"
  if ! paths="$(gnome_custom_paths)"; then
    echo "GNOME’s list of custom shortcuts holds entries this script cannot read: it is left as it is." >&2
    return 1
  fi
  gnome_note_shortcuts_in_use "$paths"
  refuse_keys_in_use "$keys" || return 1
  schema="$gnome_schema.custom-keybinding:$gnome_path"
  gsettings set "$schema" name "$(gvariant_string "$gnome_name")"
  gsettings set "$schema" command "$(gvariant_string "$command_line")"
  gsettings set "$schema" binding "$(gvariant_string "$binding")"
  if ! grep -qxF -- "$gnome_path" <<<"$paths"; then
    # shellcheck disable=SC2046
    gnome_set_paths $(printf '%s\n' "$paths" | grep -v '^$' || true) "$gnome_path"
  fi
  echo "$keys opens Mirel’s chat (GNOME’s custom shortcut “$gnome_name”)."
}

gnome_off() {
  local paths path kept=()
  if ! command -v gsettings >/dev/null 2>&1; then
    echo "GNOME’s shortcut settings cannot be reached here (gsettings is needed)." >&2
    return 1
  fi
  if ! paths="$(gnome_custom_paths)"; then
    echo "GNOME’s list of custom shortcuts holds entries this script cannot read: it is left as it is." >&2
    return 1
  fi
  if ! grep -qxF -- "$gnome_path" <<<"$paths"; then
    echo "Mirel has no shortcut of GNOME’s."
    return 0
  fi
  while read -r path; do
    if [ -n "$path" ] && [ "$path" != "$gnome_path" ]; then kept+=("$path"); fi
  done <<<"$paths"
  gnome_set_paths "${kept[@]}"
  gsettings reset-recursively "$gnome_schema.custom-keybinding:$gnome_path" 2>/dev/null || true
  echo "Mirel’s shortcut is off."
}

# Xfce: a command shortcut in the xfce4-keyboard-shortcuts channel, which
# xfsettingsd carries out; Mirel's own are those that open the chat with an
# installation's mirel-desktop (or, as they once did, a checkout's
# start.sh).
xfce_channel=xfce4-keyboard-shortcuts
xfce_mirel_command='^('"'"'.*/mirel-desktop'"'"' --open-chat|sh -c .* --open-chat'"'"' '"'"'.*/mirel-desktop'"'"'|bash '"'"'.*/scripts/start\.sh'"'"' --open-chat)$'

# Every shortcut of the channel: its property and its value, a tab apart.
xfce_shortcuts() {
  xfconf-query -c "$xfce_channel" -l -v 2>/dev/null | sed -E 's/^([^ ]+) +/\1\t/'
}

# Notes Xfce's shortcuts in use (note_in_use): every one of the channel's
# but Mirel's own. Each part (commands, and the window manager's) keeps
# Xfce's own as defaults until its daemon first starts, which writes them
# among the user's to change (and sets "override"): until then, they are
# what it will carry out. A shortcut with its default's command is
# Xfce's.
xfce_note_shortcuts_in_use() {
  local property value name part index
  local -A default_of=() overridden=()
  local -a custom_keys=() custom_values=()
  while IFS=$'\t' read -r property value; do
    [[ "$property" =~ ^/(commands|xfwm4)/(custom|default)/([^/]+)$ ]] || continue
    part="${BASH_REMATCH[1]}"
    name="${BASH_REMATCH[3]}"
    if [ "${BASH_REMATCH[2]}" = default ]; then
      default_of["$part/$name"]="$value"
    elif [ "$name" = override ]; then
      overridden[$part]="$value"
    elif ! [[ "$part" = commands && "$value" =~ $xfce_mirel_command ]]; then
      custom_keys+=("$part/$name")
      custom_values+=("$value")
    fi
  done < <(xfce_shortcuts)
  for index in "${!custom_keys[@]}"; do
    property="${custom_keys[index]}"
    value="${custom_values[index]}"
    if [ "${default_of[$property]-}" = "$value" ]; then
      note_in_use "${property#*/}" "Xfce’s shortcut ${property#*/} ($value)"
    else
      note_in_use "${property#*/}" "Your shortcut ${property#*/} ($value)"
    fi
  done
  for property in "${!default_of[@]}"; do
    if [ "${overridden[${property%%/*}]-}" != true ]; then
      note_in_use "${property#*/}" "Xfce’s shortcut ${property#*/} (${default_of[$property]})"
    fi
  done
}

# Fails with a sentence when xfsettingsd, which carries out Xfce's
# keyboard shortcuts, does not run in this session: a shortcut set then
# would do nothing, and be lost when the daemon first starts (it writes
# Xfce's own in place of the channel's).
refuse_without_xfce_daemon() {
  local owned
  owned="$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.xfce.SettingsDaemon 2>/dev/null || true)"
  [ "$owned" != "(true,)" ] || return 0
  if command -v xfsettingsd >/dev/null 2>&1; then
    echo "Xfce’s keyboard shortcuts are carried out by xfsettingsd, which does not run in this session: Mirel’s shortcut is not set. Log in to Xfce again (or start xfsettingsd), then run this script again." >&2
  else
    echo "Xfce’s keyboard shortcuts are carried out by xfsettingsd, which is not installed: Mirel’s shortcut is not set. Install it (Debian’s package xfce4-settings: sudo apt-get install xfce4-settings), log in to Xfce again, then run this script again." >&2
  fi
  return 1
}

xfce_on() {
  local keys="$1" binding
  if ! command -v xfconf-query >/dev/null 2>&1; then
    echo "Xfce’s shortcut settings cannot be reached here (xfconf-query is needed)." >&2
    return 1
  fi
  refuse_without_xfce_daemon || return 1
  binding="$(accelerator "$keys" "<Primary>")"
  xfce_note_shortcuts_in_use
  refuse_keys_in_use "$keys" || return 1
  xfce_remove_mirels >/dev/null
  xfconf-query -c "$xfce_channel" -p "/commands/custom/$binding" -n -t string -s "$command_line"
  echo "$keys opens Mirel’s chat (an Xfce keyboard shortcut)."
}

# Removes Mirel's own command shortcuts; says how many there were.
xfce_remove_mirels() {
  local property value removed=0
  while IFS=$'\t' read -r property value; do
    if ! [[ "$property" == /commands/custom/* && "$value" =~ $xfce_mirel_command ]]; then continue; fi
    xfconf-query -c "$xfce_channel" -p "$property" -r
    removed=$((removed + 1))
  done < <(xfce_shortcuts)
  echo "$removed"
}

xfce_off() {
  if ! command -v xfconf-query >/dev/null 2>&1; then
    echo "Xfce’s shortcut settings cannot be reached here (xfconf-query is needed)." >&2
    return 1
  fi
  if [ "$(xfce_remove_mirels)" -eq 0 ]; then
    echo "Mirel has no shortcut of Xfce’s."
  else
    echo "Mirel’s shortcut is off."
  fi
}

turn="${1:-}"
keys="${2-Ctrl+Alt+Space}"
case "$turn:$#" in
  on:1 | on:2 | off:1) ;;
  *)
    echo "$usage" >&2
    exit 2
    ;;
esac
if [ "$turn" = on ] && ! accelerator "$keys" "<Control>" >/dev/null; then
  # Shown as typed, or quoted as bash would read it when that hides what it holds.
  shown="$keys"
  if [ -z "$keys" ] || [[ "$keys" == *[[:cntrl:]]* ]]; then shown="$(printf '%q' "$keys")"; fi
  echo "$shown names no keys: write modifiers (Ctrl, Alt, Shift, Super) and one key, joined by +, such as Ctrl+Alt+Space." >&2
  exit 2
fi

desktop=":${XDG_CURRENT_DESKTOP:-}:"
case "${desktop^^}" in
  *:GNOME:* | *:GNOME-CLASSIC:* | *:UBUNTU:*) "gnome_$turn" "$keys" ;;
  *:XFCE:*) "xfce_$turn" "$keys" ;;
  *:KDE:*)
    echo "KDE Plasma has Mirel’s shortcut through its global shortcuts portal: while Mirel runs, “Open Mirel chat” (Ctrl+Alt+Space unless Plasma chose other keys) is in System Settings, Shortcuts, where it can be changed."
    ;;
  *)
    echo "This desktop (${XDG_CURRENT_DESKTOP:-not named by XDG_CURRENT_DESKTOP}) has no shortcut settings this script knows. Bind this command to a key in its own keyboard settings: $command_line" >&2
    exit 1
    ;;
esac
