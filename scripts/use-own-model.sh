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
# it no longer match: run the script again after either.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "Usage: $0 WEIGHTS.gguf [INSTALLATION]" >&2
  exit 2
fi
# "--": a name that starts with a dash is a name, not an option.
if ! weights="$(realpath -e -- "$1")"; then
  echo "$1 does not exist." >&2
  exit 1
fi
installation="$(realpath -m -- "${2:-$(dirname -- "$0")/../build-release/bundle}")"
catalog="$installation/resources/runtime/catalog.json"
if [ ! -f "$catalog" ]; then
  echo "No catalog at $catalog: build Mirel first (bash scripts/build.sh --release)." >&2
  exit 1
fi
# Only a regular file (links followed): reading a pipe or a device would
# never end.
if [ ! -f "$weights" ] || [ ! -r "$weights" ]; then
  echo "$weights is not a readable file." >&2
  exit 1
fi
case "$(basename -- "$weights")" in
  *.gguf) ;;
  *) echo "$weights is not a GGUF file (.gguf)." >&2; exit 1 ;;
esac
# A GGUF file starts with the four bytes "GGUF".
if ! cmp -s -n 4 -- "$weights" <(printf 'GGUF'); then
  echo "$weights is not a GGUF file: it does not start with \"GGUF\"." >&2
  exit 1
fi

id="$(jq -r '.[0].id' "$catalog")"
revision="$(jq -r '.[0].revision' "$catalog")"
# The weights keep the entry's own file name; a name that starts with
# "mmproj" would be taken for an image projector.
file="$(jq -r '[.[0].files[].path | select(startswith("mmproj") | not)][0] // "model.gguf"' "$catalog")"
models="${XDG_DATA_HOME:-$HOME/.local/share}/com.mirel.desktop/models/${id//\//--}"
destination="$models/$file"
# Weights Mirel downloaded itself are never replaced unasked.
if [ -e "$destination" ] && [ ! -L "$destination" ]; then
  echo "$destination already holds a model file. Remove the model in Mirel (or move the file away), then run this script again." >&2
  exit 1
fi

size="$(stat -L -c %s -- "$weights")"
echo "Computing the SHA-256 of $weights …"
# From standard input: for a name with a backslash or a line break,
# sha256sum would escape its output line.
hash="$(sha256sum <"$weights" | cut -d' ' -f1)"

# The new catalog is made first, beside the old one, and takes its place
# last, with the old one's permissions.
updated="$(mktemp "$catalog.XXXXXX")"
trap 'rm -f -- "$updated"' EXIT
jq --arg path "$file" --argjson size "$size" --arg hash "$hash" \
  '.[0].files = [{path: $path, size: $size, hash: $hash, sha256: true}]
   | .[0].downloadBytes = $size | .[0].capabilities = ["chat"] | del(.[0].voices)' \
  "$catalog" >"$updated"
chmod --reference="$catalog" -- "$updated"

mkdir -p -- "$models"
if [ -L "$destination" ] && [ "$(readlink -- "$destination")" != "$weights" ]; then
  echo "Replacing the link to $(readlink -- "$destination")."
fi
# A link, not a copy: the file stays where it is, and deleting the model in
# Mirel removes only the link.
ln -sfn -- "$weights" "$destination"
printf '%s' "$revision" >"$models/.installed.tmp"
mv -- "$models/.installed.tmp" "$models/.installed"
mv -- "$updated" "$catalog"
trap - EXIT
echo "Installed $weights as $(jq -r '.[0].name' "$catalog") ($id)."
echo "With llama-server in $installation, start Mirel: bash scripts/start.sh"
