#pragma once
// Page hosts carry commands from the page to the shell and events back. The
// JSON-lines bridge on standard input/output is one; the web-engine page is
// another. The shell is the same for both.

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/shell/resolver.h"

class QCoreApplication;

namespace mirel_desktop_lib::shell {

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
    virtual void choose_menu_item(std::string id) = 0;
    virtual void request_close(std::string label) = 0;
    // The page side is gone for good (end of the bridge's input).
    virtual void page_input_ended() = 0;
    // The window's page ended unexpectedly and loads again: whatever it was
    // doing is lost, its calls are never answered to it.
    virtual void page_reloaded(std::string label) = 0;
    // The window's page listens to `event` again, or for the first time:
    // what waited for it to hear that event may be sent now. Told by a host
    // whose page can be away (one that ended and loads again).
    virtual void page_listens(std::string label, std::string event) = 0;
};

// Receives the events emitted to every page. Called from any thread.
class PageSink {
public:
    virtual ~PageSink() = default;
    // True when a page listens for the event and it is on its way there;
    // false when none does (a page that is gone, or loads again, listens
    // for nothing yet).
    virtual bool deliver_event(std::string_view name, const nlohmann::json& payload) = 0;
};

class PageHost : public PageSink {
public:
    // The application object of the shell's event loop, made once on the
    // main thread before anything else of the loop: a widget application,
    // which the file panels need; `argc` and `argv` outlive it.
    virtual std::unique_ptr<QCoreApplication> make_application(int& argc, char** argv);
    // Starts delivering the page's requests to `port`; called once, on the
    // main thread, after the setup hook has been scheduled.
    virtual void start(ShellPort& port) = 0;
    // A shell command the page host answers itself (the event plug-in's
    // listen and unlisten, which only the host can keep); called on the main
    // thread once the window may call it. False: not one of the host's.
    virtual bool serve(const InvokeRequest& request);
    // Whether someone waits on the page's answer (a prompt of the widget).
    // While someone does, a host that can tell a page that has stopped
    // answering from a busy one watches it, and replaces a silent one as a
    // page that ended; an idle page costs nothing. Any thread; the last
    // call counts.
    virtual void set_awaited(bool) {}
};

} // namespace mirel_desktop_lib::shell
