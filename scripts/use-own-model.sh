#!/usr/bin/env bash
# Installs a GGUF chat model the user already has as Mirel's local model, in
# place of the one the shipped catalog names (whose download data a release
# fills in). Usage:
#   bash scripts/use-own-model.sh WEIGHTS.gguf [INSTALLATION]
# INSTALLATION is the folder with mirel-desktop (build-release/bundle by
# default). The script
#   1. writes the file's name, size and SHA-256 into the catalog's entry
#      (INSTALLATION/resources/runtime/catalog.json), as a model that chats;
#   2. links the file into the entry's models folder
#      ($XDG_DATA_HOME, else ~/.local/share, /com.mirel.desktop/models/);
#   3. writes the entry's revision into that folder's ".installed".
# A rebuild brings the shipped catalog back: run the script again after one.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "Usage: $0 WEIGHTS.gguf [INSTALLATION]" >&2
  exit 2
fi
weights="$(realpath -e "$1")"
installation="$(realpath -m "${2:-$(dirname "$0")/../build-release/bundle}")"
catalog="$installation/resources/runtime/catalog.json"
if [ ! -f "$catalog" ]; then
  echo "No catalog at $catalog: build Mirel first (bash scripts/build.sh --release)." >&2
  exit 1
fi
case "$(basename "$weights")" in
  *.gguf) ;;
  *) echo "$weights is not a GGUF file (.gguf)." >&2; exit 1 ;;
esac

id="$(jq -r '.[0].id' "$catalog")"
revision="$(jq -r '.[0].revision' "$catalog")"
# The weights keep the entry's own file name; a name that starts with
# "mmproj" would be taken for an image projector.
file="$(jq -r '[.[0].files[].path | select(startswith("mmproj") | not)][0] // "model.gguf"' "$catalog")"
size="$(stat -L -c %s "$weights")"
echo "Computing the SHA-256 of $weights …"
hash="$(sha256sum "$weights" | cut -d' ' -f1)"

updated="$(mktemp "$catalog.XXXXXX")"
jq --arg path "$file" --argjson size "$size" --arg hash "$hash" \
  '.[0].files = [{path: $path, size: $size, hash: $hash, sha256: true}]
   | .[0].downloadBytes = $size | .[0].capabilities = ["chat"] | del(.[0].voices)' \
  "$catalog" >"$updated"
mv "$updated" "$catalog"

models="${XDG_DATA_HOME:-$HOME/.local/share}/com.mirel.desktop/models/${id//\//--}"
mkdir -p "$models"
# A link, not a copy: the file stays where it is, and deleting the model in
# Mirel removes only the link.
ln -sfn "$weights" "$models/$file"
printf '%s' "$revision" >"$models/.installed.tmp"
mv "$models/.installed.tmp" "$models/.installed"
echo "Installed $weights as $(jq -r '.[0].name' "$catalog") ($id)."
echo "With llama-server in $installation, start Mirel: bash scripts/start.sh"
