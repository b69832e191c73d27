#!/usr/bin/env bash
# Installs Mirel's launcher for the installation in the folder BUNDLE
# (build-release/bundle, the one start.sh builds, when none is given), where
# desktops look for applications: its desktop entry as
# $XDG_DATA_HOME/applications/com.mirel.Mirel.desktop, which starts Mirel with
# this checkout's scripts/start.sh, and its icon, in each size the build drew
# it, as $XDG_DATA_HOME/icons/hicolor/<size>/apps/com.mirel.Mirel.png. A file
# of one of those names that Mirel did not write stays as it is, and is
# named on standard error. start.sh runs it after each build.
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=scripts/mirel-folders.sh
source scripts/mirel-folders.sh
# shellcheck source=scripts/desktop-entry.sh
source scripts/desktop-entry.sh

again="start Mirel again"
bundle="${1:-build-release/bundle}"
icons="$bundle/resources/icons/hicolor"
if [ ! -d "$icons" ]; then
  echo "$icons holds no icons of Mirel’s: build Mirel first (bash scripts/start.sh builds it)." >&2
  exit 1
fi
bundle="$(cd -- "$bundle" && pwd -P)"
icons="$bundle/resources/icons/hicolor"

# A file of the user's stays and the rest goes on; where a file cannot be
# written (a full disk), the next could not either: said once, and no more.
status=0
place() {
  local failed=0
  place_mirel_file "$@" || failed=$?
  if [ "$failed" -eq 2 ]; then exit 1; fi
  if [ "$failed" -ne 0 ]; then status=1; fi
}
for icon in "$icons"/*/apps/"$app_id.png"; do
  [ -f "$icon" ] || continue
  size="${icon#"$icons/"}"
  size="${size%%/*}"
  place "$icon" "$data_home/icons/hicolor/$size/apps/$app_id.png" "$icon_mark" "$again"
done

entry="$(mktemp)"
trap 'rm -f "$entry"' EXIT
desktop_entry "$bundle" >"$entry"
launcher="$data_home/applications/$app_id.desktop"
placed=false
place "$entry" "$launcher" "$entry_mark" "$again"
if "$placed"; then echo "Mirel’s launcher: $launcher" >&2; fi
exit "$status"
