#pragma once
// The program's icon, as the update window and the About dialog show it and
// every window of the program carries it: the application folder that holds
// the widget program, or Mirel's own icon when none does.

#include <filesystem>
#include <optional>

#include <QIcon>
#include <QPixmap>

namespace mirel::notch {

// The first folder above `folder` (the widget program's own folder) whose
// extension is "app", walking up to "/"; none in an installation like ours,
// a plain folder of programs.
std::optional<std::filesystem::path> enclosingApplication(const std::filesystem::path& folder);

// `size` square, at `ratio` device pixels a point (2: sharp on a scaled
// screen too): the enclosing application's icon as the desktop's icon theme
// shows that folder, else Mirel's icon drawn with `widgetIcon` (the widget's
// template PNG, a white shape).
QPixmap appIcon(
    const std::filesystem::path& folder, const std::filesystem::path& widgetIcon, int size, qreal ratio = 2);

// `appIcon` for the installation that holds the running program.
QPixmap installedAppIcon(int size, qreal ratio = 2);

// `installedAppIcon` in each of the sizes a desktop shows a window's icon in:
// the application's window icon, which every window of it carries
// (`_NET_WM_ICON` on X11).
QIcon programWindowIcon();

} // namespace mirel::notch
