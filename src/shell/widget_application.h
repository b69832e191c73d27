#pragma once
// The application object of mirel-desktop's event loop, the same whichever
// page host runs: a widget application, for the file panels.

#include <memory>

#include <QApplication>

namespace mirel_desktop_lib::shell {

// Made on the main thread before any other thread reads the environment;
// `argc` and `argv` outlive it. On X11 it loads no GL (see the source).
std::unique_ptr<QApplication> make_widget_application(int& argc, char** argv);

} // namespace mirel_desktop_lib::shell
