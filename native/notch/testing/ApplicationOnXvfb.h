#pragma once
// A test's QApplication on a private X server of its own (Xvfb), for what
// only a real X server shows: the server comes up first, Qt is pointed at
// it, and it outlives the application, which is gone before the server is.

#include <errno.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <QApplication>
#include <QByteArray>

#include "tests/support/xvfb.h"

namespace mirel::notch::testing {

class ApplicationOnXvfb {
public:
    // None when Xvfb is not installed or does not come up: tests skip then.
    static std::unique_ptr<ApplicationOnXvfb> start(mirel::testing::XvfbServer::ScreenSize screen = {1280, 800})
    {
        auto server = mirel::testing::XvfbServer::start({screen});
        if (!server)
            return nullptr;
        return std::unique_ptr<ApplicationOnXvfb>(new ApplicationOnXvfb(std::move(server)));
    }

    ApplicationOnXvfb(const ApplicationOnXvfb&) = delete;
    ApplicationOnXvfb& operator=(const ApplicationOnXvfb&) = delete;

    // The value for DISPLAY, for the test's other clients of the server.
    const std::string& display() const { return server_->display(); }

private:
    explicit ApplicationOnXvfb(std::unique_ptr<mirel::testing::XvfbServer> server)
        : server_(std::move(server))
    {
        qputenv("DISPLAY", QByteArray::fromStdString(server_->display()));
        qputenv("QT_QPA_PLATFORM", "xcb");
        application_.emplace(argc_, argv_);
    }

    std::unique_ptr<mirel::testing::XvfbServer> server_;
    // QApplication keeps a reference to its arguments for its whole life.
    std::string name_ = program_invocation_short_name;
    int argc_ = 1;
    char* argv_[2] = {name_.data(), nullptr};
    std::optional<QApplication> application_;
};

} // namespace mirel::notch::testing
