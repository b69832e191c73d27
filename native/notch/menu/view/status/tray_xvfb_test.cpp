// The status item where the desktop has a tray: on a private X server with
// a system tray of our own (the selection owner that tray hosts announce),
// the shell makes a tray icon, whose embedded window carries the item's
// accessible name and whose context menu is the application menu.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <X11/Xlib.h>

#include "native/notch/testing/MenuTestFixture.h"
#include "native/notch/menu/view/status/MenuBarShell.h"
#include "tests/support/xvfb.h"

namespace mirel::notch {
namespace {

// Owns the tray selection of screen 0 for as long as it lives.
class TrayHost {
public:
    explicit TrayHost(const std::string& display)
        : display_(XOpenDisplay(display.c_str()))
    {
        if (!display_)
            return;
        ::Window root = DefaultRootWindow(display_);
        window_ = XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
        Atom selection = XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False);
        XSetSelectionOwner(display_, selection, window_, CurrentTime);
        XEvent manager{};
        manager.xclient.type = ClientMessage;
        manager.xclient.window = root;
        manager.xclient.message_type = XInternAtom(display_, "MANAGER", False);
        manager.xclient.format = 32;
        manager.xclient.data.l[0] = CurrentTime;
        manager.xclient.data.l[1] = long(selection);
        manager.xclient.data.l[2] = long(window_);
        XSendEvent(display_, root, False, StructureNotifyMask, &manager);
        XSync(display_, False);
    }
    ~TrayHost()
    {
        if (display_)
            XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }

private:
    Display* display_;
    ::Window window_ = 0;
};

TEST(TrayIcon, NamedAndCarryingTheApplicationMenu)
{
    auto server = mirel::testing::XvfbServer::start({{1280, 800}});
    if (!server)
        GTEST_SKIP() << "Xvfb is not available";
    TrayHost host(server->display());
    ASSERT_TRUE(host.ok());
    qputenv("DISPLAY", QByteArray::fromStdString(server->display()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS"); // the embedded tray, not one over D-Bus
    int argc = 1;
    char name[] = "tray_xvfb_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());

    testing::MenuFixture menu;
    MenuBarShell shell({.menuBar = testing::idleMenuBarPeers(menu)});
    ASSERT_NE(shell.trayIcon(), nullptr);
    EXPECT_EQ(shell.statusButton(), nullptr);
    EXPECT_EQ(shell.trayIcon()->contextMenu(), shell.applicationMenu());
    QApplication::processEvents();
    int named = 0;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->inherits("QSystemTrayIconSys"))
            named += window->accessibleName() == QStringLiteral("Mirel menu");
    }
    EXPECT_EQ(named, 1);
}

} // namespace
} // namespace mirel::notch
