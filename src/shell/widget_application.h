#pragma once
// The application object of mirel-desktop's event loop, the same whichever
// page host runs: a widget application, for the file panels.

#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>

namespace mirel_desktop_lib::shell {

// Made on the main thread before any other thread reads the environment;
// `argc` and `argv` outlive it. On X11 it loads no GL (see the source).
std::unique_ptr<QApplication> make_widget_application(int& argc, char** argv);

// Mirel's name and icon on every window of the program (its file panels),
// as on the widget program's: the desktop files a window under the
// application its class names (WM_CLASS, whose second part Qt takes from
// the application's name, `product_name`), and shows the icon the window
// carries (`_NET_WM_ICON`), here the installation's icon files in the
// icon theme's layout under `resources/icons` (as the build writes them).
// Before the first window shows.
void name_the_windows(const std::string& product_name, const std::filesystem::path& resources);

} // namespace mirel_desktop_lib::shell
