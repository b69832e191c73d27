#!/usr/bin/env bash
# Installs Mirel's launcher for the installation in the folder BUNDLE
# (build-release/bundle, the one start.sh builds, when none is given), where
# desktops look for applications: its desktop entry as
# $XDG_DATA_HOME/applications/com.mirel.Mirel.desktop, which starts that
# installation's mirel-desktop, and its icon, in each size the build drew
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

# A file of the user's stays and the rest goes on. Where an icon cannot be
# written (its folder cannot be made, a full disk), the next could not
# either: the icons stop there, said once, and the entry is installed all
# the same (without the icon, a desktop shows a generic one).
status=0
icons_placed=true
for icon in "$icons"/*/apps/"$app_id.png"; do
  [ -f "$icon" ] || continue
  size="${icon#"$icons/"}"
  size="${size%%/*}"
  failed=0
  place_mirel_file "$icon" "$data_home/icons/hicolor/$size/apps/$app_id.png" "$icon_mark" "$again" || failed=$?
  if [ "$failed" -ne 0 ]; then status=1; fi
  if [ "$failed" -eq 2 ]; then
    icons_placed=false
    break
  fi
done

entry="$(mktemp)"
trap 'rm -f "$entry"' EXIT
desktop_entry "$bundle" >"$entry"
launcher="$data_home/applications/$app_id.desktop"
placed=false
place_mirel_file "$entry" "$launcher" "$entry_mark" "$again" || status=1
if "$placed" && "$icons_placed"; then
  echo "Mirel’s launcher: $launcher" >&2
elif "$placed"; then
  echo "Mirel’s launcher, without its icon: $launcher" >&2
fi
exit "$status"
