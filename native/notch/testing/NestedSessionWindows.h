#pragma once
// What the tests of the widget in a nested Wayland session read of its
// windows: a window property on Xwayland, whether the compositor's active
// window is one of the widget program's; and the tests' own Wayland window,
// started with the keyboard, and the lines it writes for what it was typed.
// Xlib's macros come with it: include it after Qt's headers.

#include <gtest/gtest.h>

#include <QLibraryInfo>
#include <QPoint>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

#include "tests/support/child_harness.h"
#include "tests/support/nested_desktop.h"
#include "tests/support/nested_x_client.h"
#include "tests/support/wait_for.h"
#include "tests/support/x11_desk.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace mirel::notch::testing {

// What the widget needs in a nested session of `kind` that is not installed
// (the compositor's programs, or Qt's Wayland platform, which the session's
// Wayland clients use), as the test says when it skips; empty when all is.
inline std::string notInstalledForTheWidget(mirel::testing::NestedDesktop::Kind kind)
{
    std::string missing = mirel::testing::NestedDesktop::missing(kind);
    if (!missing.empty())
        return "not installed: " + missing;
    auto plugin = std::filesystem::path(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString())
        / "platforms/libqwayland-generic.so";
    if (!std::filesystem::exists(plugin))
        return "Qt's Wayland platform (qt6-wayland) is not installed";
    return {};
}

using mirel::testing::activeWindowIsOf;
using mirel::testing::windowProperty;

// Whether the tests' Wayland window (`window`, which writes a line for each
// key typed, and "clicked" and "shown") was typed `text` within `limit`;
// `typed` keeps what it was typed meanwhile, and is emptied once `text` is
// found.
inline bool waylandWindowTyped(mirel::testing::ChildHarness& window, std::string& typed, const std::string& text,
    std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (typed.find(text) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0))
            return false;
        auto line = window.readLine(left);
        if (!line)
            return false;
        if (*line != "clicked" && *line != "shown")
            typed += *line;
    }
    typed.clear();
    return true;
}

// Starts the tests' Wayland window in `session` into `window`, maximised,
// and clicks it at `spot` through `input` until it has the keyboard; the X
// window `below` (on `display`) is minimised first, as GNOME Shell may open
// the new window behind it. `typed` as for `waylandWindowTyped`.
inline ::testing::AssertionResult startWaylandWindow(const mirel::testing::NestedDesktop& session,
    std::optional<mirel::testing::ChildHarness>& window, std::string& typed, Display* display, ::Window below,
    mirel::testing::X11Desk& input, QPoint spot)
{
    using namespace std::chrono_literals;
    auto environment = session.clientEnvironment();
    environment.emplace_back("QT_QPA_PLATFORM", "wayland");
    window.emplace(mirel::testing::ChildHarness::Options{
        .executable = mirel::testing::buildDirectory() / "tests/support/mirel-test-wayland-window",
        .environment = environment});
    if (window->readLine(30s) != "shown")
        return ::testing::AssertionFailure() << "the Wayland window did not show";
    XIconifyWindow(display, below, DefaultScreen(display));
    XFlush(display);
    bool focused = mirel::testing::waitFor(
        [&] {
            input.click(spot.x(), spot.y());
            input.typeText("w");
            return waylandWindowTyped(*window, typed, "w", 1s);
        },
        15s);
    if (!focused)
        return ::testing::AssertionFailure() << "the Wayland window did not take the keyboard";
    return ::testing::AssertionSuccess();
}

} // namespace mirel::notch::testing
