// The widget program reaches its platform through one seam: the window
// (program/) implements PanelHost and wires the platform's parts, while the
// widget's own rooms (its models, views, menu, voice and computer use)
// include nothing of X11, Xwayland or the session bus and read without X.
// Within the platform the folders depend one way: Xwayland and the session
// bus lean on X11, never the other way round.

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

// The platform folder of a file, "" when it is in none.
std::string platformFolderOf(const std::string& file)
{
    if (!file.starts_with(kPlatform))
        return "";
    const std::string rest = file.substr(kPlatform.size());
    return rest.substr(0, rest.find('/'));
}

// Which platform folders each platform folder may include.
const std::set<std::string>& mayLeanOn(const std::string& folder)
{
    static const std::set<std::string> none;
    static const std::set<std::string> x11 = {"x11"};
    static const std::set<std::string> xwayland = {"x11", "xwayland"};
    static const std::set<std::string> sessionBus = {"x11", "session_bus"};
    if (folder == "x11")
        return x11;
    if (folder == "xwayland")
        return xwayland;
    if (folder == "session_bus")
        return sessionBus;
    return none;
}

// Whether a file of the widget program may include a header of it.
bool mayInclude(const std::string& file, const std::string& header)
{
    const bool fromProgram = file.starts_with(kProgram);
    // The computer-use driver's X11 side reads through the widget's X11 access.
    const bool fromComputerX11 = file.starts_with("native/notch/computer/x11/");
    if (header.starts_with(kProgram))
        return fromProgram;
    if (!header.starts_with(kPlatform))
        return true;
    if (fromProgram || fromComputerX11)
        return true;
    return mayLeanOn(platformFolderOf(file)).contains(platformFolderOf(header));
}

TEST(WidgetPlatform, OnlyTheProgramAndThePlatformReachThePlatform)
{
    struct Case {
        const char* file;
        const char* header;
        bool allowed;
    } cases[] = {
        {"native/notch/program/main.cpp", "native/notch/platform/xwayland/XwaylandMenuPanel.h", true},
        {"native/notch/program/PanelWindow.h", "native/notch/platform/xwayland/XwaylandKeyboard.h", true},
        {"native/notch/platform/xwayland/XwaylandKeyboard.h", "native/notch/platform/x11/X11ActiveWindowWatch.h",
            true},
        {"native/notch/platform/session_bus/BusReadiness.cpp", "native/notch/platform/x11/X11AccessibilityBus.h",
            true},
        {"native/notch/platform/x11/X11ActiveWindow.h", "native/notch/PanelHost.h", true},
        {"native/notch/computer/x11/X11Desktop.cpp", "native/notch/platform/x11/X11Access.h", true},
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " includes " + c.header);
        EXPECT_EQ(mayInclude(c.file, c.header), c.allowed);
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
        << "the widget reaches its platform through PanelHost, which program/ implements";
}

} // namespace
} // namespace mirel::testing
