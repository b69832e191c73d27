/*
 * Builds and runs the shell. Builder::build picks the page host from the arguments or takes the
 * caller's, creates the app with the context's windows, and hands the collected handlers to a
 * Shell. Shell::run makes the toolkit application and gives the app a loop of calls queued onto
 * it. It then queues the setup hook, starts the page host and blocks in the event loop. Each
 * ShellPort call copies its arguments into work for the main thread, where a dispatch method
 * carries it out; tests call the dispatch methods directly on their own thread.
 */
#include "src/shell/shell.h"

#include <QApplication>
#include <QMetaObject>

#include <cstdlib>

#include "common/paths/paths.h"
#include "src/sentences.h"
#include "src/shell/after_loop.h"
#include "src/shell/fatal.h"
#include "src/shell/page_bridge.h"
#include "src/shell/permissions.h"
#include "src/shell/termination_signals.h"
#include "src/shell/widget_application.h"

namespace mirel_desktop_lib::shell {

std::unique_ptr<QCoreApplication> PageHost::make_application(int& argc, char** argv)
{
    // A widget application, so that commands can show file panels on the
    // main thread. Scripts drive the page bridge without a display too; the
    // panels are then drawn off screen rather than the program refusing to
    // start.
    auto unset = [](const char* name) {
        const char* value = std::getenv(name);
        return !value || !*value;
    };
    // Offscreen only when no platform is chosen and neither an X11 nor a Wayland display is named;
    // an empty value counts as unset.
    if (unset("QT_QPA_PLATFORM") && unset("DISPLAY") && unset("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return make_widget_application(argc, argv);
}

bool PageHost::serve(const InvokeRequest&)
{
    // By default a page host serves no command itself, so dispatch_invoke falls through to the
    // command handler.
    return false;
}

void Builder::plugin(std::string name, std::shared_ptr<void> plugin)
{
    // Names and plug-ins are pushed together, so the same index in both vectors is one
    // registration.
    pluginNames_.push_back(std::move(name));
    plugins_.push_back(std::move(plugin));
}

tl::expected<std::shared_ptr<Shell>, std::string> Builder::build(AppContext context, ShellOptions options)
{
    std::shared_ptr<PageHost> pageHost = options.pageHost;
    bool pageOnStandardOutput = false;
    // The first unknown argument fails the build. A --page-bridge=stdio argument replaces any page
    // host the caller supplied, and if it is repeated, the last bridge wins.
    for (const auto& argument : options.arguments) {
        if (argument == "--page-bridge=stdio") {
            pageHost = std::make_shared<StdioPageBridge>(STDIN_FILENO, STDOUT_FILENO);
            pageOnStandardOutput = true;
        } else {
            return tl::make_unexpected("unknown argument " + argument);
        }
    }
    // With neither the caller's page host nor the stdio bridge, the build fails before any App is
    // created.
    if (!pageHost)
        return tl::make_unexpected(std::string(sentences::kNoPageHost));

    AppOptions appOptions{options.resourceDirectory, pageOnStandardOutput, options.opener};
    // The kept values move out of the builder here, and the handlers and hooks move out below, so
    // a second build would see them moved from.
    auto app = std::make_shared<App>(context, std::move(kept_), std::move(appOptions));
    for (const auto& window : context.windows)
        app->create_window(window);
    app->add_page(pageHost);
    return std::make_shared<Shell>(std::move(app), std::move(pageHost), std::move(windowHandlers_),
        std::move(setup_), std::move(invoke_));
}

Shell::Shell(AppHandle app, std::shared_ptr<PageHost> pageHost, std::vector<WindowEventHandler> windowHandlers,
    SetupHook setup, InvokeHandler invoke)
    : app_(std::move(app))
    , pageHost_(std::move(pageHost))
    , windowHandlers_(std::move(windowHandlers))
    , setup_(std::move(setup))
    , invoke_(std::move(invoke))
{
}

int Shell::run()
{
    // Static, because the toolkit application keeps referring to argc and argv for as long as it
    // lives; it gets a fixed program name rather than the real command line.
    static int argc = 1;
    static char name[] = "mirel-desktop";
    static char* argv[] = {name, nullptr};
    auto loop = pageHost_->make_application(argc, argv);
    // The icon is the installation's, beside the program, whatever resource
    // folder a test names.
    if (auto folder = mirel::paths::executableDirectory())
        name_the_windows(app_->context().productName, *folder / "resources");
    quit_loop_on_termination_signals();

    // The first function queues work onto the running application and reports false when there is
    // no application or the call cannot be queued. The second queues the exit with its code, so
    // the exit happens from inside the loop.
    app_->set_loop({
        [](std::function<void()> work) {
            auto* instance = QCoreApplication::instance();
            return instance && QMetaObject::invokeMethod(instance, std::move(work), Qt::QueuedConnection);
        },
        [](int code) {
            auto* instance = QCoreApplication::instance();
            return instance
                && QMetaObject::invokeMethod(instance, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
        },
    });
    // The queued work holds the shell by shared pointer, so the shell must already be owned by one
    // (shared_from_this throws otherwise) and lives until the work runs.
    auto self = shared_from_this();
    // Queued before the page host starts, so the app learns that the loop runs and the setup hook
    // finishes before work the page queues later.
    app_->run_on_main([self] {
        self->app_->mark_loop_running();
        self->run_setup();
    });
    pageHost_->start(*this);
    int code = loop->exec();
    // However the loop came to end, the program is on its way out now.
    app_->mark_quitting();
    // The web engine shuts down with the application, and only then is the
    // page's storage on disk.
    loop.reset();
    // Runs only after the application is gone, which the storage note above needs.
    run_work_left_after_loop();
    return code;
}

void Shell::run_setup()
{
    if (!setup_)
        return;
    // A failing setup hook ends the program through fatal with the hook's sentence; having no
    // setup hook is not an error.
    if (auto done = setup_(app_); !done)
        fatal(sentences::failed_setup(done.error()));
}

void Shell::invoke(InvokeRequest request)
{
    auto self = shared_from_this();
    // Kept in a shared pointer so that, when run_on_main refuses the work, the request is still
    // here and its caller gets a rejection.
    auto shared = std::make_shared<InvokeRequest>(std::move(request));
    if (!app_->run_on_main([self, shared] { self->dispatch_invoke(std::move(*shared)); }))
        shared->resolver.reject(sentences::command_not_found(shared->command));
}

void Shell::choose_menu_item(std::string id)
{
    auto self = shared_from_this();
    app_->run_on_main([self, id = std::move(id)] { self->dispatch_menu_item(id); });
}

void Shell::request_close(std::string label)
{
    auto self = shared_from_this();
    app_->run_on_main([self, label = std::move(label)] { self->dispatch_close(label); });
}

void Shell::page_input_ended()
{
    app_->exit(0);
}

void Shell::page_reloaded(std::string label)
{
    auto self = shared_from_this();
    app_->run_on_main([self, label = std::move(label)] { self->dispatch_page_reloaded(label); });
}

void Shell::page_listens(std::string label, std::string event)
{
    auto self = shared_from_this();
    app_->run_on_main([self, label = std::move(label), event = std::move(event)] {
        self->dispatch_page_listens(label, event);
    });
}

void Shell::dispatch_invoke(InvokeRequest request)
{
    // Copies are taken before the request's fields move into the CommandCall: the resolver still
    // shares the call, and the name is still needed for the not-found sentence.
    Resolver resolver = request.resolver;
    std::string name = request.command;
    // The permission check comes first, then the page host, then the command handler; a refused
    // plug-in command reaches neither.
    if (auto allowed = check_permission(app_->context().permissions, name, request.window); !allowed) {
        resolver.reject(allowed.error());
        return;
    }
    if (pageHost_ && pageHost_->serve(request))
        return;
    // With no handler, or one that returns false, the call is rejected below. A handler that
    // already answered and still returns false has that rejection dropped by the resolver.
    bool handled = invoke_ && invoke_(CommandCall{std::move(request.command), std::move(request.args),
                                  std::move(request.window), request.resolver, app_});
    if (!handled)
        resolver.reject(sentences::command_not_found(name));
}

void Shell::dispatch_menu_item(const std::string& id)
{
    auto menu = app_->menu();
    if (!menu)
        return;
    // The first entry whose id matches decides, searching submenu by submenu in order. A disabled
    // custom item swallows the choice without an event, and an id that matches nothing is ignored.
    for (const auto& submenu : menu->submenus) {
        for (const auto& entry : submenu.items) {
            if (entry.kind == MenuEntry::Kind::Custom && entry.id == id) {
                if (!entry.enabled)
                    return;
                if (auto handler = app_->menu_event_handler())
                    handler(app_, id);
                return;
            }
            // Predefined items act on their own and send no menu event; in a
            // page host without a desktop only Quit has an effect.
            if (entry.kind == MenuEntry::Kind::Predefined && predefined_item_id(entry.predefined) == id) {
                if (entry.predefined == PredefinedItem::Quit)
                    app_->exit(0);
                return;
            }
        }
    }
}

void Shell::dispatch_close(const std::string& label)
{
    auto window = app_->window(label);
    if (!window)
        return;
    // One event object goes to each handler in turn, so any of them may prevent the close; the
    // window is destroyed only if none did.
    WindowEvent event(WindowEvent::Kind::CloseRequested);
    for (const auto& handler : windowHandlers_)
        handler(app_, *window, event);
    if (event.close_prevented())
        return;
    // The Destroyed handlers receive the window looked up before destroy_window, since the label
    // is gone once it runs.
    app_->destroy_window(label);
    WindowEvent destroyed(WindowEvent::Kind::Destroyed);
    for (const auto& handler : windowHandlers_)
        handler(app_, *window, destroyed);
}

void Shell::dispatch_page_reloaded(const std::string& label)
{
    // An unknown label, such as a window already closed, is ignored without reaching any handler.
    auto window = app_->window(label);
    if (!window)
        return;
    WindowEvent event(WindowEvent::Kind::PageReloaded);
    for (const auto& handler : windowHandlers_)
        handler(app_, *window, event);
}

void Shell::dispatch_page_listens(const std::string& label, const std::string& event)
{
    auto window = app_->window(label);
    if (!window)
        return;
    WindowEvent listens(WindowEvent::Kind::PageListens, event);
    for (const auto& handler : windowHandlers_)
        handler(app_, *window, listens);
}

} // namespace mirel_desktop_lib::shell
