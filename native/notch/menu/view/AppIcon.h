#pragma once
// The program's icon, as the update window and the About dialog show it:
// the application that holds the widget program, or the widget bundle's own
// icon when none does.

#include <filesystem>
#include <optional>

#include <QPixmap>

namespace mirel::notch {

// The first folder above `bundle` (the widget program's own bundle) whose
// extension is "app", walking up to "/"; none in an installation like ours,
// where the bundle sits in a plain resource folder.
std::optional<std::filesystem::path> enclosingApplication(const std::filesystem::path& bundle);

// `size` square: the enclosing application's icon as the desktop's icon
// theme shows that folder, else `bundleIcon` (the bundle's template PNG,
// a white shape) on the brand's gradient tile.
QPixmap appIcon(const std::filesystem::path& bundle, const std::filesystem::path& bundleIcon, int size);

// `appIcon` for the bundle that holds the running program.
QPixmap bundleAppIcon(int size);

} // namespace mirel::notch
