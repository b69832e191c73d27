/*
 * Keeps the shell's shared state (pages, windows, menu, menu handler and the loop's post and exit
 * hooks) behind one mutex, so it can be called from any thread. Each method that needs a hook or
 * the page list copies it out under the lock and calls it after releasing it, so a callee that
 * re-enters the App cannot deadlock. The loop's hooks arrive through set_loop; until then
 * run_on_main fails and exit ends the process itself.
 */
#include "src/shell/app.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "common/paths/paths.h"
#include "src/sentences.h"
#include "src/shell/event_name.h"
#include "src/shell/opener.h"
#include "src/shell/termination_signals.h"

namespace mirel_desktop_lib::shell {

App::App(AppContext context, std::vector<std::shared_ptr<void>> kept, AppOptions options)
    : context_(std::move(context))
    , kept_(std::move(kept))
    , options_(std::move(options))
{
}

tl::expected<std::filesystem::path, std::string> App::resource_directory() const
{
    if (options_.resourceDirectory)
        return *options_.resourceDirectory;
    // The default is a "resources" folder beside the executable; an error from executableDirectory
    // passes through unchanged.
    return mirel::paths::executableDirectory().map([](const std::filesystem::path& dir) { return dir / "resources"; });
}

tl::expected<std::filesystem::path, std::string> App::data_directory() const
{
    return mirel::paths::dataDirectory(context_.identifier);
}

tl::expected<std::filesystem::path, std::string> App::cache_directory() const
{
    return mirel::paths::cacheDirectory(context_.identifier);
}

tl::expected<bool, std::string> App::emit_event(std::string_view name, const nlohmann::json& payload)
{
    if (!valid_event_name(name))
        return tl::make_unexpected(std::string(sentences::kInvalidEventName));
    // Copied under the lock so deliver_event runs unlocked; a page that calls add_page while
    // handling an event would otherwise deadlock.
    std::vector<std::shared_ptr<PageSink>> pages;
    {
        std::lock_guard lock(mutex_);
        pages = pages_;
    }
    bool heard = false;
    for (const auto& page : pages)
        heard = page->deliver_event(name, payload) || heard;
    return heard;
}

void App::add_page(std::shared_ptr<PageSink> page)
{
    std::lock_guard lock(mutex_);
    pages_.push_back(std::move(page));
}

bool App::run_on_main(std::function<void()> work)
{
    std::function<bool(std::function<void()>)> post;
    {
        std::lock_guard lock(mutex_);
        post = loop_.post;
    }
    // False when no loop has been set yet or when the loop's post refuses the work.
    return post && post(std::move(work));
}

void App::exit(int code)
{
    // Set first, so quitting() reports true while the loop winds down.
    quitting_ = true;
    std::function<bool(int)> request;
    {
        std::lock_guard lock(mutex_);
        request = loop_.exit;
    }
    if (request && request(code))
        return;
    // No loop to hand the request to: end here, as the loop would have.
    std::fflush(nullptr);
    // _Exit runs no atexit handlers or destructors, which is why stdio buffers are flushed just
    // before.
    std::_Exit(code);
}

bool App::quitting() const
{
    // Also true once a termination signal has been seen, even if exit was never called.
    return quitting_ || termination_requested();
}

void App::set_loop(Loop loop)
{
    std::lock_guard lock(mutex_);
    loop_ = std::move(loop);
}

void App::create_window(const WindowConfig& config)
{
    std::lock_guard lock(mutex_);
    // Labels are not checked for duplicates; window() and hide_window act on the first match.
    windows_.push_back({config.label, config.visible});
}

std::optional<WindowState> App::window(std::string_view label) const
{
    std::lock_guard lock(mutex_);
    for (const auto& w : windows_) {
        if (w.label == label)
            return w;
    }
    return std::nullopt;
}

tl::expected<void, std::string> App::hide_window(std::string_view label)
{
    std::lock_guard lock(mutex_);
    for (auto& w : windows_) {
        if (w.label == label) {
            w.visible = false;
            return {};
        }
    }
    return tl::make_unexpected("window not found: " + std::string(label));
}

void App::destroy_window(std::string_view label)
{
    std::lock_guard lock(mutex_);
    // Removes every entry with this label; an unknown label is a no-op.
    std::erase_if(windows_, [&](const WindowState& w) { return w.label == label; });
}

tl::expected<void, std::string> App::set_menu(Menu menu)
{
    // A rejected menu leaves the installed menu and the install count untouched.
    if (auto valid = validate_menu(menu); !valid)
        return valid;
    std::lock_guard lock(mutex_);
    menu_ = std::move(menu);
    ++menuInstalls_;
    return {};
}

std::optional<Menu> App::menu() const
{
    std::lock_guard lock(mutex_);
    return menu_;
}

int App::menu_install_count() const
{
    std::lock_guard lock(mutex_);
    return menuInstalls_;
}

void App::on_menu_event(MenuEventHandler handler)
{
    std::lock_guard lock(mutex_);
    menuHandler_ = std::move(handler);
}

App::MenuEventHandler App::menu_event_handler() const
{
    std::lock_guard lock(mutex_);
    return menuHandler_;
}

void App::set_activation_policy(ActivationPolicy policy)
{
    // Before the loop runs, the policy is set directly; afterwards the change is posted to the
    // main thread.
    if (!loopRunning_) {
        policy_ = static_cast<int>(policy);
        return;
    }
    // A failure to hand the change over is of no consequence to the user.
    (void)run_on_main([this, policy] { policy_ = static_cast<int>(policy); });
}

mirel::StdioMode App::helper_standard_input() const
{
    // With the page on standard output, a helper gets no input and writes to standard error,
    // keeping its output out of the page's stream.
    return options_.pageOnStandardOutput ? mirel::StdioMode::Null : mirel::StdioMode::Inherit;
}

mirel::StdioMode App::helper_standard_output() const
{
    return options_.pageOnStandardOutput ? mirel::StdioMode::ToStandardError : mirel::StdioMode::Inherit;
}

tl::expected<void, std::string> App::open_path(const std::filesystem::path& path) const
{
    mirel::SpawnOptions spawn;
    spawn.executable = options_.opener;
    spawn.arguments = {path.string()};
    spawn.standardInput = helper_standard_input();
    spawn.standardOutput = helper_standard_output();
    auto started = mirel::Process::spawn(spawn);
    if (!started)
        return tl::make_unexpected(missing_opener(options_.opener).value_or(started.error()));
    // Not waited for: the opener hands the folder to the file manager and ends.
    mirel::reapWhenEnded(std::move(*started));
    return {};
}

} // namespace mirel_desktop_lib::shell
