#pragma once
// A Wayland session for tests: Weston with Xwayland, nested as a window in
// a private X server. Weston's X11 back end takes the keyboard and mouse
// of that outer server (typed into it with XTest), which the headless back
// end has none of; Weston hands them on to its Wayland and X clients.

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/child_harness.h"

namespace mirel::testing {

class WestonSession {
public:
    struct Size {
        int width;
        int height;
    };

    // Starts Weston on `outerDisplay` with an output of `size`; none when
    // Weston or Xwayland is not installed (see `missing`) or when it does
    // not come up (see its log in the failure).
    static std::unique_ptr<WestonSession> start(const std::string& outerDisplay, Size size, std::string& failure);
    // The programs a session needs that are not installed, empty when
    // every one is.
    static std::string missing();

    // WAYLAND_DISPLAY, XDG_RUNTIME_DIR and DISPLAY (Xwayland's) for a
    // client of the session.
    const std::string& waylandDisplay() const { return waylandDisplay_; }
    const std::filesystem::path& runtimeDirectory() const { return runtime_.path(); }
    const std::string& xwaylandDisplay() const { return xwaylandDisplay_; }
    // What Weston wrote to its log so far.
    std::string log() const;

private:
    WestonSession() = default;
    std::filesystem::path logFile() const { return runtime_.path() / "weston.log"; }
    TempDir runtime_;
    std::unique_ptr<ChildHarness> weston_;
    std::string waylandDisplay_ = "mirel-test-wayland";
    std::string xwaylandDisplay_;
};

} // namespace mirel::testing
