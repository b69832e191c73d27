#!/usr/bin/env bash
# Installs a GGUF chat model the user already has as Mirel's local model, in
# place of the one the shipped catalog names (whose download data a release
# fills in). Usage:
#   bash scripts/use-own-model.sh WEIGHTS.gguf [INSTALLATION]
# INSTALLATION is the folder with mirel-desktop (build-release/bundle by
# default). The script
#   1. links the file into the catalog entry's models folder
#      ($XDG_DATA_HOME, else ~/.local/share, /com.mirel.desktop/models/);
#   2. writes the entry's revision into that folder's ".installed";
#   3. writes the file's name, size and SHA-256 into the catalog's entry
#      (INSTALLATION/resources/runtime/catalog.json), as a model that chats.
# The catalog is written last: a failure before it leaves it as it was.
# A rebuild brings the shipped catalog back, and a change to the file makes
# it no longer match: run the script again after either. mirel-llama reads
# the catalog when it starts, so a running Mirel takes the change when it
# starts again; the script says so when Mirel runs.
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
# "--": a name that starts with a dash is a name, not an option.
weights="$(realpath -e -- "$1" 2>/dev/null)" || fail "$(why_unreachable "$1")."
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
  fail "$weights is not a readable file."
fi
case "$(basename -- "$weights")" in
  *.gguf) ;;
  *) fail "$weights is not a GGUF file (.gguf)." ;;
esac
# A GGUF file starts with the four bytes "GGUF".
if ! cmp -s -n 4 -- "$weights" <(printf 'GGUF'); then
  fail "$weights is not a GGUF file: it does not start with \"GGUF\"."
fi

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

# One run at a time: two at once could leave the link of one and the
# catalog of the other. The lock lasts until the script ends.
make_folder "$data_folder" "run this script again" || exit 1
lock="$data_folder/use-own-model.lock"
# Opened for reading and writing, which never waits for a writer the way
# a named pipe's reader does.
if ! { exec 9<>"$lock"; } 2>/dev/null || [ ! -f "$lock" ]; then
  fail "$lock is not a file that this script can lock. Remove it, then run this script again."
fi
if ! flock --nonblock 9; then
  fail "Another run of use-own-model.sh is installing a model now. Run this one again once it has finished."
fi

# Weights Mirel downloaded itself are never replaced unasked.
if [ -e "$destination" ] && [ ! -L "$destination" ]; then
  fail "$destination already holds a model file. Remove the model in Mirel (or move the file away), then run this script again."
fi

hash_output=""
updated=""
installed=""
hasher_pid=""
# What the run leaves behind goes with it, however it ends: its temporary
# files, and a reader that would otherwise read gigabytes for nobody.
clean_up() {
  rm -f -- ${hash_output:+"$hash_output"} ${updated:+"$updated"} ${installed:+"$installed"}
  if [ -n "$hasher_pid" ]; then
    kill "$hasher_pid" 2>/dev/null || true
  fi
}
trap clean_up EXIT
# The new catalog is made beside the old one and takes its place last, with
# the old one's permissions. Its file is made now, so that an installation
# this user may not write is said before the long hash, not after it.
catalog_folder="$(dirname -- "$catalog")"
updated="$(mktemp "$catalog.XXXXXX" 2>/dev/null)" \
  || fail "Could not write in $catalog_folder, the folder of Mirel's model catalog. Check that you may write there (the user who built Mirel may), then run this script again."
hash_output="$(mktemp)"

# The file is read through one descriptor, and what it is (its device,
# inode, size and times, to the nanosecond) is taken before and after: a
# file written to, replaced, moved or removed while it was read would
# otherwise be installed with a size and hash it no longer has.
identity() {
  stat -L -c '%d %i %s %.9Y %.9Z' -- "$1" 2>/dev/null
}
if ! { exec 8<"$weights"; } 2>/dev/null; then
  fail "$weights is not a readable file."
fi
before="$(identity /dev/fd/8)"
[ -n "$before" ] || fail "$weights is not a readable file."
read -r _ _ size _ <<<"$before"
# shellcheck source=scripts/hash-progress.sh
source "$(dirname -- "$0")/hash-progress.sh"
echo "Computing the SHA-256 of $weights …"
hash_with_progress /dev/fd/8 "$size" >"$hash_output" \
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
hash="$(cut -d' ' -f1 <"$hash_output")"

jq --arg path "$file" --argjson size "$size" --arg hash "$hash" \
  '.[0].files = [{path: $path, size: $size, hash: $hash, sha256: true}]
   | .[0].downloadBytes = $size | .[0].capabilities = ["chat"] | del(.[0].voices)' \
  "$catalog" >"$updated"
chmod --reference="$catalog" -- "$updated"

make_folder "$(dirname -- "$destination")" "run this script again" || exit 1
if [ -L "$destination" ] && [ "$(readlink -- "$destination")" != "$weights" ]; then
  echo "Replacing the link to $(readlink -- "$destination")."
fi
# A link, not a copy: the file stays where it is, and deleting the model in
# Mirel removes only the link.
ln -sfn -- "$weights" "$destination"
# Written to a new file of its own, never through whatever stands at a
# name, and put in place whole.
installed="$(mktemp "$models/.installed.XXXXXX")"
printf '%s' "$revision" >"$installed"
mv -- "$installed" "$models/.installed"
installed=""
mv -- "$updated" "$catalog"
updated=""
echo "Installed $weights as $(jq -r '.[0].name' "$catalog") ($id)."

# A running Mirel holds its instance lock; its model service read the
# catalog when it started, and reads it again only when it starts again.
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
