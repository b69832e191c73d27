#!/usr/bin/env bash
# Installs a GGUF chat model the user already has as Mirel's local model, in
# place of the one the shipped catalog names (whose download data a release
# fills in). Usage:
#   bash scripts/use-own-model.sh WEIGHTS.gguf [INSTALLATION]
# INSTALLATION is the folder with mirel-desktop (build-release/bundle by
# default); its catalog (INSTALLATION/resources/runtime/catalog.json) names
# the entry and is only read. In the entry's models folder
# ($XDG_DATA_HOME, else ~/.local/share, /com.mirel.desktop/models/…) the
# script puts
#   1. a link to the file, under the entry's own file name;
#   2. the entry's revision, in ".installed";
#   3. the file's name, size and SHA-256, in ".own-model.json", which
#      mirel-llama lays over the entry for this user alone (a model that
#      chats), as long as it names the entry's revision and the link stands.
# The three lie in a folder of the script's own beside them, reached
# through links at those names that pass through ".own-model", a link to
# that folder: an install fills a new folder and then turns that one link,
# so the model installed before stays exactly as it was until the new one
# takes its place whole, however the run ends.
# A change to the file makes it no longer match: run the script again after
# it. mirel-llama reads the record when it lists its models; a running
# Mirel loads the new file once it starts again, which the script says.
set -euo pipefail
# shellcheck source=scripts/mirel-folders.sh
source "$(dirname -- "$0")/mirel-folders.sh"

fail() {
  printf '%s\n' "$1" >&2
  exit 1
}

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "Usage: $0 WEIGHTS.gguf [INSTALLATION]" >&2
  exit 2
fi
# The file as the user named it: every sentence about what it is names it
# so, never what a link leads to.
given="$1"
# Why `given` (links followed) is no file the script can read, as a
# sentence: a folder, a pipe or a device is no model file.
fail_no_model_file() {
  local kind
  if [ -d "$given" ]; then
    kind="a folder"
  elif [ -p "$given" ]; then
    kind="a pipe"
  elif [ -S "$given" ]; then
    kind="a socket"
  elif [ -c "$given" ] || [ -b "$given" ]; then
    kind="a device"
  else
    fail "Could not read $given. Check that you may read it, then run this script again."
  fi
  fail "$given is $kind, not a model file."
}
# "--": a name that starts with a dash is a name, not an option.
if ! weights="$(realpath -e -- "$given" 2>/dev/null)"; then
  # A pipe is there to read but has no path ("<(cat model.gguf)" gives
  # /dev/fd/63, a link to "pipe:[…]").
  if [ -e "$given" ]; then
    fail_no_model_file
  fi
  fail "$(why_unreachable "$given")."
fi
installation="${2:-$(dirname -- "$0")/../build-release/bundle}"
installation="$(realpath -m -- "$installation")"
catalog="$installation/resources/runtime/catalog.json"
if [ ! -e "$catalog" ] && [ ! -L "$catalog" ]; then
  if [ "$(unreachable_kind "$catalog")" = loop ]; then
    fail "$(why_unreachable "$catalog"): remove the loop, then run this script again."
  fi
  fail "No catalog at $catalog: build Mirel first (bash scripts/build.sh --release)."
fi
# The entry the script fills in, with names that stay inside their folders
# (the id and the file name become paths below the models folder).
plain='test("^[A-Za-z0-9._-]+(/[A-Za-z0-9._-]+)*$") and (split("/") | all(. != "." and . != ".."))'
entry_is_usable="type == \"array\" and length > 0 and (.[0] | type == \"object\"
  and (.id | type == \"string\" and $plain and (split(\"/\") | length == 2))
  and (.revision | type == \"string\")
  and (.files | type == \"array\" and all(type == \"object\" and (.path | type == \"string\" and $plain))))"
if [ ! -f "$catalog" ] || [ ! -r "$catalog" ] || ! jq -e "$entry_is_usable" "$catalog" >/dev/null 2>&1; then
  if [ "$(unreachable_kind "$catalog")" = loop ]; then
    fail "$(why_unreachable "$catalog"): remove the loop, then run this script again."
  fi
  fail "$catalog cannot be read as Mirel's model catalog. Delete it and build Mirel again (bash scripts/build.sh --release), which puts the shipped catalog back, then run this script again."
fi
# Only a regular file (links followed): reading a pipe or a device would
# never end.
if [ ! -f "$weights" ] || [ ! -r "$weights" ]; then
  fail_no_model_file
fi
# Named so by the user, or where a link leads (a model hub's cache keeps
# model.gguf as a link to a file named by its hash).
if [[ "$(basename -- "$given")" != *.gguf && "$(basename -- "$weights")" != *.gguf ]]; then
  fail "$given is not a GGUF file (.gguf)."
fi
# A GGUF file starts with the four bytes "GGUF".
if ! cmp -s -n 4 -- "$weights" <(printf 'GGUF'); then
  fail "$given is not a GGUF file: it does not start with \"GGUF\"."
fi
# One cut short or damaged starts so too, but no server loads it: the
# installation's checker reads its header and tensor table, as mirel-llama
# does before it loads a model. An installation built before the checker
# has none; mirel-llama still says so when the model is loaded.
check_gguf_structure() {
  local checker="$installation/mirel-gguf-check" why
  [ -x "$checker" ] || return 0
  if ! why="$("$checker" "$weights" 2>&1)"; then
    fail "$given is not a complete GGUF model: ${why:-the checker could not read it}. Replace it with a complete model file, then run this script again."
  fi
}
check_gguf_structure

id="$(jq -r '.[0].id' "$catalog")"
revision="$(jq -r '.[0].revision' "$catalog")"
# The weights keep the entry's own file name; a name that starts with
# "mmproj" would be taken for an image projector.
file="$(jq -r '[.[0].files[].path | select(startswith("mmproj") | not)][0] // "model.gguf"' "$catalog")"
models="$data_folder/models/${id//\//--}"
destination="$models/$file"

# Mirel keeps its own files (".installed", the link to the weights) in a
# model folder of its own: one that is a link would put them in a folder of
# the user's, among files that were never Mirel's.
if [ -L "$models" ]; then
  fail "$models is a symbolic link to $(readlink -- "$models"), but Mirel keeps its own files for the model (.installed and the link to your file) in a folder of its own. Remove the link (what it leads to stays as it is), then run this script again."
fi
# Mirel deletes files in its own folders: removing a model or cleaning up
# after a download deletes in the models folder, an update replaces the
# installation. The user's file must lie outside them all, wherever links
# lead them (a models folder moved to a bigger disk is a link), or the link
# would be all that is left to keep it.
for own in "$data_folder" "$data_folder/models" "$data_home/Mirel" "$cache_home/com.mirel.desktop" "$installation"; do
  own="$(realpath -m -- "$own")"
  case "$weights" in
    "$own"/*)
      fail "$weights lies in Mirel's own folder $own, where removing the model (or an update) would delete it. Move it elsewhere, for example to ~/Models, then run this script again."
      ;;
  esac
done

# Says that the disk that holds the folder $1 is full when $2 (a failed
# command's own error text, in the C locale, never shown) says so.
fail_if_full() {
  if says_disk_is_full "$2"; then
    fail "The disk that holds $1 is full. Free some space, then run this script again."
  fi
}

# One run at a time: two at once could leave the link of one and the
# record of the other. The lock lasts until the script ends.
make_own_folder "$data_folder" "run this script again" || exit 1
lock="$data_folder/use-own-model.lock"
# Opened for reading and writing, which never waits for a writer the way
# a named pipe's reader does.
if ! { exec 9<>"$lock"; } 2>/dev/null || [ ! -f "$lock" ]; then
  # Opened again to learn why: a disk without a free inode (or byte) has
  # no room for the lock.
  fail_if_full "$data_folder" "$(
    export LC_ALL=C
    { exec 9<>"$lock"; } 2>&1
  )"
  fail "$lock is not a file that this script can lock. Remove it, then run this script again."
fi
if ! flock --nonblock 9; then
  fail "Another run of use-own-model.sh is installing a model now. Run this one again once it has finished."
fi

# Mirel's own two files and the link to the weights are each a link
# through ".own-model", itself a link to the folder that holds the three
# of the model installed now: an install fills a new folder and turns that
# one link to it, so one rename switches all three, and a run killed at any
# point leaves the programs that read them the model installed before or
# the new one, whole.
pointer="$models/.own-model"
record="$models/.own-model.json"
names=("$destination" "$models/.installed" "$record")
leaves=(link installed record)
# The folders the script makes in the model folder: each one's name, and
# a mark inside it with its device, inode and name.
stage_prefix=".use-own-model."
live=""
if [ -L "$pointer" ]; then
  live="$(readlink -- "$pointer")"
fi
if [ -e "$pointer" ] || [ -L "$pointer" ]; then
  if [ ! -L "$pointer" ] || [[ "$live" != "$stage_prefix"* ]] || [[ "$live" == */* ]]; then
    fail "$pointer is not the link Mirel keeps there. Move it out of that folder, then run this script again."
  fi
fi

# What runs killed outright left, cleared under the lock (no other run of
# this user's is at work): the folders they made in the model folder, and
# only those very folders, but the one the model installed now lies in. A
# run wrote its mark in each as it made it, which a folder of the user's
# put at that name, or a copy or a renamed one, does not match. No name or
# mode proves that something is Mirel's, so nothing else goes: not even the
# temporary files of older versions of this script, which kept no record of
# them (a few bytes each).
# The mark of the folder `$1`, as its run wrote it.
mark_of() {
  local identity
  identity="$(stat -c '%d %i' -- "$1")" || return 1
  printf '%s %s' "$identity" "${1##*/}"
}
clear_leftovers() {
  local leftover mark
  for leftover in "$models/$stage_prefix"*; do
    if [ "${leftover##*/}" = "$live" ] || [ -L "$leftover" ] || [ ! -d "$leftover" ] || [ ! -O "$leftover" ] \
      || [ -L "$leftover/mark" ] || [ ! -f "$leftover/mark" ]; then
      continue
    fi
    mark="$(mark_of "$leftover" 2>/dev/null)" || continue
    # No more than a mark holds: a large file of that name is no mark.
    if [ "$(head -c 128 -- "$leftover/mark" 2>/dev/null)" = "$mark" ]; then
      rm -rf -- "$leftover" 2>/dev/null || true
    fi
  done
}
clear_leftovers

# Weights Mirel downloaded itself are never replaced unasked, and a file
# of the user's at that name stays theirs.
if [ -e "$destination" ] && [ ! -L "$destination" ]; then
  fail "$destination already holds a model file. If Mirel downloaded it, remove the model in Mirel; a file of yours stays there whatever Mirel does, so move it out of that folder yourself. Then run this script again."
fi
# Whether the name `${names[$1]}` is the script's own link through the pointer.
ours() {
  [ -L "${names[$1]}" ] && [ "$(readlink -- "${names[$1]}")" = ".own-model/${leaves[$1]}" ]
}
# Mirel's own two files are replaced whole, never written through: a
# folder, or a link but the script's own, at their names is not Mirel's.
for i in 1 2; do
  if ! ours "$i" && { [ -L "${names[i]}" ] || { [ -e "${names[i]}" ] && [ ! -f "${names[i]}" ]; }; }; then
    fail "${names[i]} is a folder or a link, where Mirel keeps a file of its own. Move it out of that folder, then run this script again."
  fi
done

stage=""
spare=""
hasher_pid=""
# What the run leaves behind goes with it, however it ends: its new
# folders, unless the model lies in one now, and a reader that would
# otherwise read gigabytes for nobody.
clean_up() {
  local folder now
  now="$(readlink -- "$pointer" 2>/dev/null || true)"
  for folder in "$stage" "$spare"; do
    if [ -n "$folder" ] && [ "${folder##*/}" != "$now" ]; then
      rm -rf -- "$folder"
    fi
  done
  if [ -n "$hasher_pid" ]; then
    kill "$hasher_pid" 2>/dev/null || true
  fi
}
trap clean_up EXIT

# Says why the model folder could not be written, from the failed
# command's own error text (in the C locale), never shown: a full disk in
# words of its own.
fail_to_write() {
  fail_if_full "$models" "$1"
  fail "Could not write in $models. Check that you may write there, then run this script again."
}
# Runs a command that writes in the model folder; says why it failed.
writing() {
  local said
  said="$(
    export LC_ALL=C
    "$@" 2>&1 >/dev/null
  )" || fail_to_write "$said"
}
put_text() {
  printf '%s' "$2" >"$1"
}

# The file is read through one descriptor, and what it is (its device,
# inode, size and times, to the nanosecond) is taken before and after: a
# file written to, replaced, moved or removed while it was read would
# otherwise be installed with a size and hash it no longer has.
identity() {
  stat -L -c '%d %i %s %.9Y %.9Z' -- "$1" 2>/dev/null
}
if ! { exec 8<"$weights"; } 2>/dev/null; then
  fail_no_model_file
fi
before="$(identity /dev/fd/8)"
[ -n "$before" ] || fail_no_model_file
read -r _ _ size _ <<<"$before"
# shellcheck source=scripts/hash-progress.sh
source "$(dirname -- "$0")/hash-progress.sh"
# The hash comes back through a pipe of the script's own (held open for
# reading and writing, so the short line waits in it): no temporary file
# that a killed run would leave behind.
exec 7<> <(:)
echo "Computing the SHA-256 of $weights …"
hash_with_progress /dev/fd/8 "$size" >&7 \
  || fail "Could not read $weights to compute its SHA-256. Check the file and the disk it is on, then run this script again."
# Its name first: a name that leads to another file now (or none) says the
# file went, whatever its times say (a removal changes them too).
if [ "$(stat -L -c '%d %i' -- "$weights" 2>/dev/null)" != "$(stat -L -c '%d %i' -- /dev/fd/8)" ]; then
  fail "$weights was removed, moved or replaced while its SHA-256 was computed. Put the file back in its place, then run this script again."
fi
if [ "$(identity /dev/fd/8)" != "$before" ]; then
  fail "$weights changed while its SHA-256 was computed. Run this script again once nothing writes to the file."
fi
exec 8<&-
# sha256sum's line is in the pipe once it has ended well.
read -r -t 1 hash _ <&7 \
  || fail "Could not read $weights to compute its SHA-256. Check the file and the disk it is on, then run this script again."
exec 7<&-

# A new folder of the run's own in the model folder (the same disk, so that
# what is made there takes its place by a rename), into the variable named
# `$1`; marked as this run's own at once: the next run clears it only by
# this mark, should this one be killed before it clears up.
new_folder() {
  local made
  made="$(LC_ALL=C mktemp -d "$models/${stage_prefix}XXXXXX" 2>&1)" || fail_to_write "$made"
  printf -v "$1" '%s' "$made"
  writing put_text "$made/mark" "$(mark_of "$made")"
}
# Turns the pointer to the folder `$1`: one rename of a new link over it.
turn_pointer() {
  writing ln -s -- "${1##*/}" "$stage/pointer"
  writing mv -f -T -- "$stage/pointer" "$pointer"
  live="${1##*/}"
}

# Everything new is made first, in a folder of the run's own: the link (a
# link, not a copy: the file stays where it is, and deleting the model in
# Mirel removes only links), ".installed" and the record.
make_folder "$models" "run this script again" || exit 1
new_folder stage
record_text="$(jq -S -c -n --arg id "$id" --arg revision "$revision" --arg file "$file" \
  --argjson size "$size" --arg sha256 "$hash" \
  '{id: $id, revision: $revision, file: $file, size: $size, sha256: $sha256}')"
writing ln -s -- "$weights" "$stage/link"
writing put_text "$stage/installed" "$revision"
writing put_text "$stage/record" "$record_text"

replaced=""
if ours 0; then
  replaced="$(readlink -- "$pointer/link" 2>/dev/null || true)"
elif [ -L "$destination" ]; then
  replaced="$(readlink -- "$destination")"
fi
if [ "$replaced" = "$weights" ]; then
  replaced=""
fi

# The names lead through the pointer. Where one does not yet (an
# installation of an older version of the script, or none), what each name
# shows now is kept first in another folder of the run's (under a second
# name: a hard link, no space), the pointer is turned to that folder, and
# then each name is made a link through the pointer: no step changes what
# the names show.
leads_through=true
for i in 0 1 2; do
  ours "$i" || leads_through=false
done
if ! $leads_through; then
  new_folder spare
  for i in 0 1 2; do
    shown="${names[i]}"
    if ours "$i"; then
      shown="$pointer/${leaves[i]}"
    fi
    if [ -e "$shown" ] || [ -L "$shown" ]; then
      writing ln -P -- "$shown" "$spare/${leaves[i]}"
    fi
  done
  turn_pointer "$spare"
  for i in 0 1 2; do
    if ! ours "$i"; then
      writing ln -s -- ".own-model/${leaves[i]}" "$stage/name"
      writing mv -f -T -- "$stage/name" "${names[i]}"
    fi
  done
fi
# The new model takes the place of the one before at once.
turn_pointer "$stage"
stage=""
spare=""
# The folder of the one before goes (a run killed now leaves it to the next).
clear_leftovers
if [ -n "$replaced" ]; then
  echo "Replacing the link to $replaced."
fi
echo "Installed $weights as $(jq -r '.[0].name' "$catalog") ($id)."

# A running Mirel holds its instance lock; its model service loads the
# weights once and keeps them until it starts again.
instance="$data_folder/instance.lock"
running=false
if [ -f "$instance" ] && [ ! -L "$instance" ]; then
  flock --nonblock --shared --conflict-exit-code 75 "$instance" true 2>/dev/null || running=$?
fi
if [ "$running" = 75 ]; then
  echo "Mirel is running: quit it and start it again (bash scripts/start.sh) to use this model."
else
  echo "With llama-server in $installation, start Mirel: bash scripts/start.sh"
fi
