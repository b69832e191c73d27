#pragma once
// Page hosts carry commands from the page to the shell and events back. The
// JSON-lines bridge on standard input/output is one; the web-engine page is
// another. The shell is the same for both.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/shell/resolver.h"

namespace mirel::shell {

struct InvokeRequest {
    std::string command;
    nlohmann::json args = nlohmann::json::object();
    std::string window = "main";
    Resolver resolver;
};

// What a page host may ask of the shell; callable from any thread (the shell
// moves the work to its main thread).
class ShellPort {
public:
    virtual ~ShellPort() = default;
    virtual void invoke(InvokeRequest request) = 0;
    virtual void chooseMenuItem(std::string id) = 0;
    virtual void requestClose(std::string label) = 0;
    // The page side is gone for good (end of the bridge's input).
    virtual void pageInputEnded() = 0;
};

// Receives the events emitted to every page. Called from any thread.
class PageSink {
public:
    virtual ~PageSink() = default;
    virtual void deliverEvent(std::string_view name, const nlohmann::json& payload) = 0;
};

class PageHost : public PageSink {
public:
    // Starts delivering the page's requests to `port`; called once, on the
    // main thread, after the setup hook has been scheduled.
    virtual void start(ShellPort& port) = 0;
};

} // namespace mirel::shell
