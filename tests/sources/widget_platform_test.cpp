// The widget program reaches its platform through one seam: the platform
// (platform/) is chosen once at start behind DesktopPlatform, which the
// window and main() (program/) ask, while the widget's own rooms (its
// models, views, menu, voice and computer use) include nothing of X11,
// Xwayland or the session bus and read without X. Within the platform the
// folders depend one way: Xwayland and the session bus lean on X11, the
// choice at the platform's root on X11, Xwayland and none, never the other
// way round but for the interface they implement. The system's own window
// system and bus headers (Xlib and its extensions, xcb, Qt's D-Bus) are
// included in platform/ alone; the tests that drive a real X server and
// their support may include them too.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sources/source_includes.h"
#include "tests/support/child_harness.h"

namespace mirel::testing {
namespace {

const std::string kNotch = "native/notch/";
const std::string kPlatform = "native/notch/platform/";
const std::string kProgram = "native/notch/program/";
// What every platform implements, and the program asks.
const std::string kSeam = "native/notch/platform/DesktopPlatform.h";

// The platform folder of a file: "." for the platform's root, "" when it is
// in none.
std::string platformFolderOf(const std::string& file)
{
    if (!file.starts_with(kPlatform))
        return "";
    const std::string rest = file.substr(kPlatform.size());
    const auto slash = rest.find('/');
    return slash == std::string::npos ? "." : rest.substr(0, slash);
}

// Which platform folders each platform folder may include.
const std::set<std::string>& mayLeanOn(const std::string& folder)
{
    static const std::set<std::string> nothing;
    static const std::set<std::string> root = {".", "none", "x11", "xwayland"};
    static const std::set<std::string> none = {"none"};
    static const std::set<std::string> x11 = {"x11"};
    static const std::set<std::string> xwayland = {"x11", "xwayland"};
    static const std::set<std::string> sessionBus = {"x11", "session_bus"};
    if (folder == ".")
        return root;
    if (folder == "none")
        return none;
    if (folder == "x11")
        return x11;
    if (folder == "xwayland")
        return xwayland;
    if (folder == "session_bus")
        return sessionBus;
    return nothing;
}

// Whether a file of the widget program may include a header of it.
bool mayInclude(const std::string& file, const std::string& header)
{
    if (header.starts_with(kProgram))
        return file.starts_with(kProgram);
    if (!header.starts_with(kPlatform))
        return true;
    // The program asks the chosen platform and joins the session bus; its
    // tests may reach further, to watch what the platform did.
    if (file.starts_with(kProgram))
        return header == kSeam || platformFolderOf(header) == "session_bus" || isTestSource(file);
    if (!file.starts_with(kPlatform))
        return false;
    return header == kSeam || mayLeanOn(platformFolderOf(file)).contains(platformFolderOf(header));
}

// Whether a file of the widget program may include a system header: the
// window system's and the session bus's belong to the platform, and to the
// tests that drive a real X server (and their support in testing/).
bool mayIncludeSystem(const std::string& file, const std::string& header)
{
    static const std::vector<std::string> platformOnly
        = {"X11/", "xcb/", "QDBus", "QtDBus/", "gio/", "QtGui/qguiapplication_platform.h"};
    if (file.starts_with(kPlatform) || isTestSource(file))
        return true;
    for (const auto& prefix : platformOnly)
        if (header.starts_with(prefix))
            return false;
    return true;
}

TEST(WidgetPlatform, OnlyTheProgramAndThePlatformReachThePlatform)
{
    struct Case {
        const char* file;
        const char* header;
        bool allowed;
    } cases[] = {
        {"native/notch/program/main.cpp", "native/notch/platform/DesktopPlatform.h", true},
        {"native/notch/program/main.cpp", "native/notch/platform/session_bus/PortalShortcut.h", true},
        {"native/notch/program/PanelWindow.h", "native/notch/platform/DesktopPlatform.h", true},
        {"native/notch/program/DialogStepAside_xvfb_test.cpp", "native/notch/platform/x11/X11ActiveWindow.h", true},
        {"native/notch/platform/DesktopPlatform.cpp", "native/notch/platform/xwayland/XwaylandPlatform.h", true},
        {"native/notch/platform/DesktopPlatform.cpp", "native/notch/platform/none/NoDesktopPlatform.h", true},
        {"native/notch/platform/x11/X11Platform.h", "native/notch/platform/DesktopPlatform.h", true},
        {"native/notch/platform/none/NoDesktopPlatform.h", "native/notch/platform/DesktopPlatform.h", true},
        {"native/notch/platform/xwayland/XwaylandKeyboard.h", "native/notch/platform/x11/X11ActiveWindowWatch.h",
            true},
        {"native/notch/platform/session_bus/BusReadiness.cpp", "native/notch/platform/x11/X11AccessibilityBus.h",
            true},
        {"native/notch/platform/x11/X11ActiveWindow.h", "native/notch/PanelHost.h", true},
        {"native/notch/platform/x11/computer/X11Desktop.cpp", "native/notch/platform/x11/X11Access.h", true},
        // The window and main() ask the chosen platform, and tell none apart.
        {"native/notch/program/main.cpp", "native/notch/platform/xwayland/XwaylandMenuPanel.h", false},
        {"native/notch/program/PanelWindow.h", "native/notch/platform/xwayland/XwaylandKeyboard.h", false},
        {"native/notch/program/DialogStepAside.cpp", "native/notch/platform/x11/X11ActiveWindow.h", false},
        // Computer use's desktop is the platform's.
        {"native/notch/computer/x11/X11Desktop.cpp", "native/notch/platform/x11/X11Access.h", false},
        // The widget's own rooms.
        {"native/notch/Controller.cpp", "native/notch/platform/x11/X11ActiveWindow.h", false},
        {"native/notch/view/WidgetView.cpp", "native/notch/platform/x11/X11WindowShape.h", false},
        {"native/notch/view/ViewDecisions_test.cpp", "native/notch/platform/x11/X11ActiveWindow.h", false},
        {"native/notch/menu/view/status/MenuBarShell.cpp", "native/notch/platform/x11/X11KeepAbove.h", false},
        {"native/notch/Controller.cpp", "native/notch/program/PanelWindow.h", false},
        // Up the platform's own order.
        {"native/notch/platform/x11/X11Access.cpp", "native/notch/platform/xwayland/XwaylandKeyboard.h", false},
        {"native/notch/platform/x11/X11Access.cpp", "native/notch/platform/session_bus/BusReadiness.h", false},
        {"native/notch/platform/xwayland/XwaylandKeyboard.cpp", "native/notch/platform/session_bus/BusReadiness.h",
            false},
        {"native/notch/platform/x11/X11KeepAbove.cpp", "native/notch/program/PanelWindow.h", false},
        {"native/notch/platform/x11/X11Platform.cpp", "native/notch/platform/none/NoDesktopPlatform.h", false},
        {"native/notch/platform/none/NoDesktopPlatform.cpp", "native/notch/platform/x11/X11Access.h", false},
        {"native/notch/platform/x11/X11Platform.h", "native/notch/platform/xwayland/XwaylandPlatform.h", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " includes " + c.header);
        EXPECT_EQ(mayInclude(c.file, c.header), c.allowed);
    }
}

TEST(WidgetPlatform, OnlyThePlatformAndTheTestsIncludeTheWindowSystem)
{
    struct Case {
        const char* file;
        const char* header;
        bool allowed;
    } cases[] = {
        {"native/notch/platform/x11/computer/X11Poster.cpp", "X11/extensions/XTest.h", true},
        {"native/notch/platform/xwayland/XwaylandKeyboard.cpp", "xcb/xcb.h", true},
        {"native/notch/platform/session_bus/PortalShortcut.cpp", "QDBusMetaType", true},
        {"native/notch/platform/session_bus/SessionBusProbe.cpp", "gio/gio.h", true},
        // Tests that drive a real X server, and their support.
        {"native/notch/tests/computer_xvfb_test.cpp", "X11/extensions/XTest.h", true},
        {"native/notch/testing/PanelOnX11.h", "X11/Xlib.h", true},
        {"native/notch/program/main.cpp", "QApplication", true},
        {"native/notch/computer/DesktopAction.cpp", "unicode/unistr.h", true},
        {"native/notch/computer/DesktopAction.cpp", "X11/keysym.h", false},
        {"native/notch/computer/x11/X11Desktop.cpp", "X11/extensions/Xrandr.h", false},
        {"native/notch/program/main.cpp", "QDBusConnection", false},
        {"native/notch/program/main.cpp", "QtDBus/QDBusConnection", false},
        {"native/notch/program/PanelWindow.cpp", "xcb/xcb.h", false},
        {"native/notch/program/PanelWindow.cpp", "QtGui/qguiapplication_platform.h", false},
        {"native/notch/menu/view/status/MenuBarShell.cpp", "X11/Xlib.h", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " includes <" + c.header + ">");
        EXPECT_EQ(mayIncludeSystem(c.file, c.header), c.allowed);
    }
}

TEST(WidgetPlatform, EveryIncludeOfTheWidgetKeepsToTheSeam)
{
    const auto root = sourceDirectory();
    const auto files = cppFilesUnder(root, "native/notch");
    ASSERT_GT(files.size(), 200u) << "the sources were not read";
    std::vector<std::string> across;
    for (const auto& file : files)
        for (const auto& include : quotedIncludes(root, file))
            if (include.header.starts_with(kNotch) && !mayInclude(file, include.header))
                across.push_back(include.where() + " includes " + include.header);
    EXPECT_EQ(across, std::vector<std::string>{})
        << "the widget reaches its platform through PanelHost, which program/ implements, and program/ through "
           "DesktopPlatform";
}

TEST(WidgetPlatform, NoWidgetFileButThePlatformsIncludesTheWindowSystem)
{
    const auto root = sourceDirectory();
    const auto files = cppFilesUnder(root, "native/notch");
    ASSERT_GT(files.size(), 200u) << "the sources were not read";
    std::vector<std::string> outside;
    for (const auto& file : files)
        for (const auto& include : systemIncludes(root, file))
            if (!mayIncludeSystem(file, include.header))
                outside.push_back(include.where() + " includes <" + include.header + ">");
    EXPECT_EQ(outside, std::vector<std::string>{}) << "X11, xcb and the session bus are the platform's (platform/)";
}

} // namespace
} // namespace mirel::testing
