#pragma once
// The application handle: what any code that holds one can reach, from any
// thread. The context's identity, the folders, events to every page, the
// exit request, the windows, the menu, the activation policy and the task
// runtime. Copies of the handle share one application.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "common/process/process.h"
#include "src/shell/command.h"
#include "src/shell/context.h"
#include "src/shell/menu.h"
#include "src/shell/page_host.h"
#include "src/shell/task_runtime.h"
#include "src/shell/window.h"

namespace mirel_desktop_lib::shell {

enum class ActivationPolicy { Regular = 0, Accessory = 1, Prohibited = 2 };

struct AppOptions {
    // The resource folder; none: "resources" beside the executable.
    std::optional<std::filesystem::path> resourceDirectory;
    // The page talks over our standard output, so helpers must not write there.
    bool pageOnStandardOutput = false;
    // The program that shows a folder or a page; the desktop's opener by default.
    std::filesystem::path opener = "xdg-open";
};

class App {
public:
    // The event loop's services; installed by the shell when its loop starts
    // (tests install their own).
    struct Loop {
        std::function<bool(std::function<void()>)> post; // false: the loop is gone
        std::function<bool(int)> exit; // false: the request could not be delivered
    };
    using MenuEventHandler = std::function<void(const AppHandle&, std::string_view id)>;

    // `kept`: values the application owns for as long as it lives, never
    // looked up (see Builder::keep).
    App(AppContext context, std::vector<std::shared_ptr<void>> kept, AppOptions options);

    const AppContext& context() const { return context_; }
    const std::string& identifier() const { return context_.identifier; }
    const std::string& version() const { return context_.version; }

    [[nodiscard]] tl::expected<std::filesystem::path, std::string> resource_directory() const;
    // The application data folder: named after the identifier.
    [[nodiscard]] tl::expected<std::filesystem::path, std::string> data_directory() const;
    [[nodiscard]] tl::expected<std::filesystem::path, std::string> cache_directory() const;

    // Emits the event to every page. The name may hold letters, digits and
    // "-", "/", ":", "_". True when some page listens for it.
    [[nodiscard]] tl::expected<bool, std::string> emit_event(std::string_view name, const nlohmann::json& payload);
    void add_page(std::shared_ptr<PageSink> page);

    // Runs `work` on the main thread; false when there is no loop to run it.
    bool run_on_main(std::function<void()> work);
    // Asks the loop to end with `code`; when that cannot be delivered the
    // process ends at once with it.
    void exit(int code);
    // Whether the application is on its way out: an exit has been asked
    // for, the loop has ended, or a termination signal has come. What would
    // start a helper anew by itself asks first.
    bool quitting() const;
    void mark_quitting() { quitting_ = true; }
    void set_loop(Loop loop);

    // Windows.
    void create_window(const WindowConfig& config);
    std::optional<WindowState> window(std::string_view label) const;
    [[nodiscard]] tl::expected<void, std::string> hide_window(std::string_view label);
    void destroy_window(std::string_view label);

    // The application menu, replacing the one installed before.
    [[nodiscard]] tl::expected<void, std::string> set_menu(Menu menu);
    std::optional<Menu> menu() const;
    int menu_install_count() const;
    void on_menu_event(MenuEventHandler handler);
    MenuEventHandler menu_event_handler() const;

    // Applied through the loop once it runs; recorded until then.
    void set_activation_policy(ActivationPolicy policy);
    ActivationPolicy activation_policy() const { return static_cast<ActivationPolicy>(policy_.load()); }
    void mark_loop_running() { loopRunning_ = true; }

    TaskRuntime& tasks() { return tasks_; }

    // How a helper program's standard streams are set up: never onto the
    // page bridge.
    mirel::StdioMode helper_standard_input() const;
    mirel::StdioMode helper_standard_output() const;
    // Shows a folder or a page in the desktop's own program, without waiting.
    [[nodiscard]] tl::expected<void, std::string> open_path(const std::filesystem::path& path) const;
    // The program openPath runs, for callers that need its exit status.
    const std::filesystem::path& opener() const { return options_.opener; }

private:
    AppContext context_;
    std::vector<std::shared_ptr<void>> kept_;
    AppOptions options_;

    mutable std::mutex mutex_; // guards everything below but the atomics
    Loop loop_;
    std::vector<std::shared_ptr<PageSink>> pages_;
    std::vector<WindowState> windows_;
    std::optional<Menu> menu_;
    int menuInstalls_ = 0;
    MenuEventHandler menuHandler_;

    std::atomic<int> policy_{static_cast<int>(ActivationPolicy::Regular)};
    std::atomic<bool> loopRunning_{false};
    std::atomic<bool> quitting_{false};
    TaskRuntime tasks_;
};

} // namespace mirel_desktop_lib::shell
