#pragma once
// The shell: assembled by a Builder (what the application keeps, plug-ins,
// the command handler, window-event handlers, the setup hook), built from
// the application context with a page host, then run on the main thread's
// event loop until an exit is requested.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "src/shell/app.h"
#include "src/shell/command.h"
#include "src/shell/context.h"
#include "src/shell/page_host.h"
#include "src/shell/window.h"

namespace mirel_desktop_lib::shell {

using SetupHook = std::function<tl::expected<void, std::string>(const AppHandle&)>;
using WindowEventHandler = std::function<void(const AppHandle&, const WindowState&, WindowEvent&)>;

struct ShellOptions {
    // The program's command line without its name; selects the page host.
    std::vector<std::string> arguments;
    std::optional<std::filesystem::path> resourceDirectory;
    std::filesystem::path opener = "xdg-open";
    // A page host supplied by the caller (tests) instead of one chosen from
    // the arguments.
    std::shared_ptr<PageHost> pageHost;
};

class Shell;

class Builder {
public:
    // Kept by the application for as long as it lives, never looked up: what
    // the application's tasks and threads may still use after whoever handed
    // it out has gone.
    void keep(std::shared_ptr<void> value) { kept_.push_back(std::move(value)); }
    // Plug-ins, kept by name in the order of registration.
    void plugin(std::string name, std::shared_ptr<void> plugin);
    void on_window_event(WindowEventHandler handler) { windowHandlers_.push_back(std::move(handler)); }
    void setup(SetupHook hook) { setup_ = std::move(hook); }
    void invoke_handler(InvokeHandler handler) { invoke_ = std::move(handler); }

    const std::vector<std::string>& plugin_names() const { return pluginNames_; }

    [[nodiscard]] tl::expected<std::shared_ptr<Shell>, std::string> build(AppContext context, ShellOptions options);

private:
    std::vector<std::shared_ptr<void>> kept_;
    std::vector<std::string> pluginNames_;
    std::vector<std::shared_ptr<void>> plugins_;
    std::vector<WindowEventHandler> windowHandlers_;
    SetupHook setup_;
    InvokeHandler invoke_;
};

class Shell : public ShellPort, public std::enable_shared_from_this<Shell> {
public:
    Shell(AppHandle app, std::shared_ptr<PageHost> pageHost, std::vector<WindowEventHandler> windowHandlers,
        SetupHook setup, InvokeHandler invoke);

    const AppHandle& app() const { return app_; }

    // Runs the event loop on the calling (main) thread: the setup hook first,
    // then the page's requests, until an exit is requested. Returns its code.
    int run();

    // ShellPort: any thread; the work moves to the main thread.
    void invoke(InvokeRequest request) override;
    void choose_menu_item(std::string id) override;
    void request_close(std::string label) override;
    void page_input_ended() override;
    void page_reloaded(std::string label) override;
    void page_listens(std::string label, std::string event) override;

    // The same, on the calling thread (the main thread, or a test).
    void run_setup();
    void dispatch_invoke(InvokeRequest request);
    void dispatch_menu_item(const std::string& id);
    void dispatch_close(const std::string& label);
    void dispatch_page_reloaded(const std::string& label);
    void dispatch_page_listens(const std::string& label, const std::string& event);

private:
    AppHandle app_;
    std::shared_ptr<PageHost> pageHost_;
    std::vector<WindowEventHandler> windowHandlers_;
    SetupHook setup_;
    InvokeHandler invoke_;
};

} // namespace mirel_desktop_lib::shell
