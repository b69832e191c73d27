#pragma once
// A private X server (Xvfb) for tests that need a real display: it picks a
// free display number itself and is killed when the object goes away.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_harness.h"

namespace mirel::testing {

class XvfbServer {
public:
    struct ScreenSize {
        int width;
        int height;
    };

    // Starts Xvfb with one X screen per entry (screen 0 first); none when
    // Xvfb is not installed or does not come up. Tests skip then.
    static std::unique_ptr<XvfbServer> start(const std::vector<ScreenSize>& screens);

    // The value for DISPLAY, ":<number>".
    const std::string& display() const { return display_; }

private:
    XvfbServer(std::unique_ptr<ChildHarness> server, std::string display)
        : server_(std::move(server))
        , display_(std::move(display))
    {
    }
    std::unique_ptr<ChildHarness> server_;
    std::string display_;
};

} // namespace mirel::testing
