// The "Software Update" window of the real mirel-notch on a private X
// server, driven with xdotool: a `config` offering a version shows it,
// Return asks the desktop to install, a refusal shows in red and leaves the
// buttons usable, Escape hides it; a new run shows it again for the same
// offer until "Skip This Version" is chosen, after which it never opens.
// There is no window manager to give the focus, so each key follows
// `xdotool windowactivate` (or, as Xvfb has no manager that supports it,
// `windowfocus`).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/support/child_harness.h"
#include "tests/support/resource_dir.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using mirel::testing::ChildHarness;
using mirel::testing::waitFor;
using nlohmann::json;

std::filesystem::path notchProgram()
{
    return mirel::testing::buildInstallation() / mirel::testing::kNotchProgram;
}

// What an xdotool command line prints, none when it fails.
std::optional<std::string> xdotool(const std::string& display, const std::string& arguments)
{
    std::string command = "DISPLAY=" + display + " xdotool " + arguments + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    return ::pclose(pipe) == 0 ? std::optional(out) : std::nullopt;
}


json offerConfig()
{
    return {{"type", "config"}, {"agents", json::array({{{"id", "agent-1"}, {"name", "Mirel"}}})},
        {"menuModels", json::array({{{"id", "m"}, {"name", "Model"}, {"capabilities", {"chat"}}, {"size", "1 GB"}}})},
        {"appVersion", "0.2.0"}, {"menuUpdate", {{"version", "2.0"}, {"notes", "Faster replies."}}}};
}

class UpdateDesk {
public:
    explicit UpdateDesk(std::string display)
        : display_(std::move(display))
        , x_(XOpenDisplay(display_.c_str()))
    {
    }
    ~UpdateDesk()
    {
        if (x_)
            XCloseDisplay(x_);
    }
    bool ok() const { return x_ != nullptr; }

    // The id of the visible update window, none while there is none.
    std::optional<std::string> window()
    {
        auto found = xdotool(display_, "search --onlyvisible --name '^Software Update$'");
        if (!found || found->empty())
            return std::nullopt;
        return found->substr(0, found->find('\n'));
    }
    bool key(const std::string& window, const std::string& name)
    {
        // Activation asks a window manager; without one, the focus is set directly.
        if (!xdotool(display_, "windowactivate --sync " + window) && !xdotool(display_, "windowfocus --sync " + window))
            return false;
        return xdotool(display_, "key " + name).has_value();
    }
    // A click at a point of the window.
    bool click(const std::string& window, int x, int y)
    {
        return xdotool(display_,
                   "mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 1")
            .has_value();
    }
    // Pixels of the window that are the error's red.
    int redPixels(const std::string& window)
    {
        ::Window id = std::stoul(window);
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(x_, id, &attributes))
            return -1;
        XImage* image = XGetImage(x_, id, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
            ZPixmap);
        if (!image)
            return -1;
        int count = 0;
        for (int row = 0; row < attributes.height; ++row) {
            for (int column = 0; column < attributes.width; ++column) {
                unsigned long pixel = XGetPixel(image, column, row);
                int red = int((pixel >> 16) & 0xff), green = int((pixel >> 8) & 0xff), blue = int(pixel & 0xff);
                if (red > 150 && green < 90 && blue < 90)
                    ++count;
            }
        }
        XDestroyImage(image);
        return count;
    }

private:
    std::string display_;
    Display* x_;
};

class Notch {
public:
    Notch(const std::string& display, const std::filesystem::path& config)
        : child_({.executable = notchProgram(),
              .environment = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", display}, {"XDG_CONFIG_HOME", config.string()}}})
    {
    }
    ChildHarness& child() { return child_; }
    std::optional<json> next(const std::string& type) { return child_.readJsonOfType(type, 60s); }
    // Starts and hands over the offer.
    bool offer()
    {
        return child_.started() && next("screen-permission-status") && child_.writeJson(offerConfig());
    }
    // The widget asks for the screen permission every 2 seconds, on
    // the main thread: two of them after a message mean it was handled.
    bool settled() { return next("screen-permission-status") && next("screen-permission-status"); }
    bool quit()
    {
        child_.closeInput();
        return child_.waitExit(60s).has_value();
    }

private:
    ChildHarness child_;
};

TEST(MirelNotchUpdateWindow, OfferInstallFailLaterSkip)
{
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xdotool is not available";
    auto server = mirel::testing::XvfbServer::start({{1280, 800}});
    if (!server)
        GTEST_SKIP() << "Xvfb is not available";
    UpdateDesk desk(server->display());
    ASSERT_TRUE(desk.ok());
    mirel::testing::TempDir config;

    {
        Notch notch(server->display(), config.path());
        ASSERT_TRUE(notch.offer()) << notch.child().startError();
        std::optional<std::string> window;
        ASSERT_TRUE(waitFor([&] { return (window = desk.window()).has_value(); }, 60s)) << "no update window";

        ASSERT_TRUE(desk.key(*window, "Return"));
        auto install = notch.next("menu-action");
        ASSERT_TRUE(install);
        EXPECT_EQ((*install)["operation"], "install-update");
        EXPECT_TRUE((*install).contains("value") && (*install)["value"].is_null());
        EXPECT_EQ(desk.redPixels(*window), 0);

        ASSERT_TRUE(notch.child().writeJson(
            {{"type", "menu-result"}, {"id", (*install)["id"]}, {"error", "The update could not be verified."}}));
        EXPECT_TRUE(waitFor([&] { return desk.redPixels(*window) > 50; }, 60s)) << "the failure is not shown in red";

        // The buttons work again: Return asks once more, and after a second
        // refusal Escape ("Later") hides the window.
        ASSERT_TRUE(desk.key(*window, "Return"));
        auto again = notch.next("menu-action");
        ASSERT_TRUE(again);
        EXPECT_EQ((*again)["operation"], "install-update");
        ASSERT_TRUE(notch.child().writeJson({{"type", "menu-result"}, {"id", (*again)["id"]}, {"error", "No."}}));
        ASSERT_TRUE(notch.settled());
        ASSERT_TRUE(desk.key(*window, "Escape"));
        EXPECT_TRUE(waitFor([&] { return !desk.window(); }, 60s)) << "Escape did not hide the window";
        ASSERT_TRUE(notch.quit());
    }
    {
        // A new run has announced nothing yet: the same offer shows again.
        Notch notch(server->display(), config.path());
        ASSERT_TRUE(notch.offer());
        std::optional<std::string> window;
        ASSERT_TRUE(waitFor([&] { return (window = desk.window()).has_value(); }, 60s)) << "no update window after restart";
        // "Skip This Version", bottom left: below the notes, above the footnote.
        ASSERT_TRUE(desk.click(*window, 190, 325));
        EXPECT_TRUE(waitFor([&] { return !desk.window(); }, 60s)) << "Skip did not hide the window";
        ASSERT_TRUE(notch.quit());
        std::ifstream stored(config / "Mirel/mirel-notch.conf");
        std::stringstream text;
        text << stored.rdbuf();
        EXPECT_NE(text.str().find("skippedUpdateVersion=2.0"), std::string::npos) << text.str();
    }
    {
        Notch notch(server->display(), config.path());
        ASSERT_TRUE(notch.offer());
        ASSERT_TRUE(notch.settled());
        EXPECT_FALSE(desk.window()) << "a skipped version was offered again";
        ASSERT_TRUE(notch.quit());
    }
}

} // namespace
} // namespace mirel::notch
