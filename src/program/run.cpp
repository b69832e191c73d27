#include "src/program/run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

#include "common/json/json_lines.h"
#include "common/paths/paths.h"
#include "common/test_hooks.h"
#include "src/activity/activity.h"
#include "src/agent_tools/approvals.h"
#include "src/agent_tools/google/reviews.h"
#include "src/attachments/sessions.h"
#include "src/connections/connections.h"
#include "src/local_audio/local_audio.h"
#include "src/model_service/closed_conversations.h"
#include "src/model_service/idle_watch.h"
#include "src/model_service/runtime.h"
#include "src/notch/access.h"
#include "src/notch/notch.h"
#include "src/plugins/downloads.h"
#include "src/program/app_menu.h"
#include "src/program/context.h"
#include "src/program/dispatcher.h"
#include "src/program/hand_overs.h"
#include "src/program/own_log.h"
#include "src/screen_tool/capture_ready.h"
#include "src/screen_tool/widget_requests.h"
#include "src/sentences.h"
#include "src/shell/fatal.h"
#include "src/shell/hand_over_client.h"
#include "src/shell/own_folder.h"
#include "src/shell/session_bus.h"
#include "src/shell/single_instance.h"
#include "src/shell/updater_plugin.h"
#include "src/shell/web_host_library.h"
#include "src/shell/x_display.h"
#include "src/updates/updates.h"

namespace mirel_desktop_lib {

namespace {

constexpr std::size_t kStartupStackBytes = 8u * 1024 * 1024;

struct StartupWork {
    tl::expected<shell::AppContext, std::string> result = tl::make_unexpected(std::string());
};

void* generate_on_thread(void* raw)
{
    auto* work = static_cast<StartupWork*>(raw);
    work->result = generate_context();
    return nullptr;
}

std::optional<std::filesystem::path> non_empty_env_path(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::filesystem::path(value);
}

bool uses_page_bridge(const std::vector<std::string>& arguments)
{
    return std::ranges::find(arguments, "--page-bridge=stdio") != arguments.end();
}

// What a start asks for besides running Mirel: its chat (Mirel starts when
// it does not run and opens its chat once it is up, else the running one
// opens its chat), or the running Mirel's end. Each goes alone; the option
// is taken out of `arguments`.
enum class Asked { Start, OpenChat, Quit };
Asked asked_of(std::vector<std::string>& arguments)
{
    for (const char* option : {"--open-chat", "--quit"}) {
        if (std::ranges::find(arguments, option) == arguments.end())
            continue;
        if (arguments.size() != 1)
            shell::fatal(std::string(sentences::kUnableToStart) + ": " + sentences::kHandOverOptionsAlone);
        arguments.clear();
        return std::string_view(option) == "--quit" ? Asked::Quit : Asked::OpenChat;
    }
    return Asked::Start;
}

// The startup id the desktop handed this start, read before Qt takes it out
// of the environment.
std::optional<std::string> own_startup_id()
{
    return shell::handed_startup_id([](const char* name) { return std::getenv(name); });
}

// Mirel's data folder, where its lock and its socket are.
[[nodiscard]] tl::expected<std::filesystem::path, std::string> instance_folder()
{
    return mirel::paths::dataDirectory(kIdentifier);
}

[[nodiscard]] tl::expected<shell::InstanceClaim, std::string> claim_instance()
{
    auto data = instance_folder();
    if (!data)
        return tl::make_unexpected(data.error());
    return shell::claim_single_instance(*data / "instance.lock");
}

// Asks the running Mirel to do `request`, and ends: with success (and
// `done` on standard output, when given) once it took it, else with its
// sentence on standard error.
[[noreturn]] void leave_after_hand_over(const shell::HandOverRequest& request, std::string_view done = {})
{
    auto folder = instance_folder();
    tl::expected<void, std::string> handed = tl::make_unexpected(folder ? std::string() : folder.error());
    if (folder)
        handed = shell::hand_over(*folder, request);
    if (!handed) {
        (void)mirel::writeAll(STDERR_FILENO, handed.error() + "\n");
        std::_Exit(1);
    }
    if (!done.empty())
        (void)mirel::writeAll(STDOUT_FILENO, std::string(done) + "\n");
    std::_Exit(0);
}

// A desktop assistant runs once per user: a second start with the same home
// would share the first one's web storage and lose what it saves. It says
// so and has the running one open its chat instead, as a desktop
// application's second start does, with the startup id the desktop handed
// it (the one the running Mirel's window takes the keyboard with).
void leave_if_already_running()
{
    auto claim = claim_instance();
    if (!claim)
        shell::fatal(std::string(sentences::kUnableToStart) + ": " + claim.error());
    if (*claim == shell::InstanceClaim::first)
        return;
    (void)mirel::writeAll(STDOUT_FILENO, std::string(sentences::kAlreadyRunning) + "\n");
    leave_after_hand_over({shell::HandOverAction::OpenChat, own_startup_id()});
}

// Mirel's other folders are the user's alone, as its data folder is (the
// lock's claim makes that one so): the cache folder, with the screenshots
// it takes and the update packages it installs, and the widget's folder
// of voice models beside the data folder.
void leave_unless_folders_are_own()
{
    for (auto folder : {mirel::paths::cacheDirectory(kIdentifier), mirel::paths::dataDirectory("Mirel")}) {
        if (!folder)
            continue; // no home: each use says so
        if (auto own = shell::make_own_folder(*folder); !own)
            shell::fatal(std::string(sentences::kUnableToStart) + ": " + own.error());
    }
}

// --quit: the running Mirel ends; none is started.
[[noreturn]] void quit_running_mirel()
{
    auto claim = claim_instance();
    if (!claim) {
        (void)mirel::writeAll(STDERR_FILENO, claim.error() + "\n");
        std::_Exit(1);
    }
    if (*claim == shell::InstanceClaim::first) {
        (void)mirel::writeAll(STDOUT_FILENO, std::string(sentences::kNotRunning) + "\n");
        std::_Exit(0);
    }
    leave_after_hand_over({shell::HandOverAction::Quit, std::nullopt}, sentences::kQuitting);
}

// Qt's X platform ends the program with an abort when it cannot reach its
// display, and waits for good on one that never answers: the display is
// asked first, and a failure is a start-up failure that names it. The page
// bridge without any display runs off screen and asks nothing.
void leave_unless_display_answers(bool pageBridge)
{
    auto display = shell::x_display_in_use([](const char* name) { return std::getenv(name); }, pageBridge);
    if (!display)
        return;
    if (auto answered = shell::check_x_display_answers(*display); !answered)
        shell::fatal(std::string(sentences::kUnableToStart) + ": " + answered.error());
}

// The page bridge for tests and scripts keeps no web storage and may run
// beside a running Mirel, but shows a widget only while it holds Mirel's
// place: a second widget on the same display would answer the same keys and
// show a second status button. It asks for the place when it first needs
// its widget (asked again while refused) and keeps it from then on; holding
// it, it is the Mirel that second starts reach.
notch::WidgetPlace widget_place_of_page_bridge(std::shared_ptr<HandOvers> handOvers)
{
    return [held = false, handOvers = std::move(handOvers)]() mutable -> tl::expected<void, std::string> {
        if (held)
            return {};
        auto claim = claim_instance();
        if (!claim)
            return tl::make_unexpected(claim.error());
        if (*claim == shell::InstanceClaim::alreadyRunning)
            return tl::make_unexpected(std::string(sentences::kNoWidgetBesideRunningMirel));
        held = true;
        if (auto folder = instance_folder())
            handOvers->listen(*folder);
        return {};
    };
}

// The controller page in the web engine, unless the page bridge on standard
// input/output takes its place (tests, scripts, the restart after an update).
std::shared_ptr<shell::PageHost> page_host_for(
    std::optional<shell::WebHostLibrary>& webHost, const shell::AppContext& context)
{
    if (!webHost)
        return nullptr;
    std::optional<std::string> developmentUrl;
#ifdef MIREL_DEV_PAGE_URL
    // A development build serves the page from the page's development server.
    developmentUrl = MIREL_DEV_PAGE_URL;
#endif
    auto host = webHost->make_host(context, developmentUrl);
    if (!host)
        shell::fatal(std::string(sentences::kUnableToStart) + ": " + host.error());
    return std::move(*host);
}

void cancel_voice_request(Runtime& runtime, const nlohmann::json& message)
{
    if (!message.is_object())
        return;
    if (auto id = message.find("id"); id != message.end() && id->is_string())
        runtime.cancel_request_by_id(id->get_ref<const std::string&>());
}

// The channel's timings, with the restart pause a test hook may shorten.
notch::NotchTimings channel_timings(notch::NotchTimings timings)
{
    if (const char* pause = mirel::test_hooks::read(mirel::test_hooks::kWidgetRestartPause)) {
        char* end = nullptr;
        long milliseconds = std::strtol(pause, &end, 10);
        if (*end == '\0' && milliseconds > 0)
            timings.slowRestartWait = std::chrono::milliseconds(milliseconds);
    }
    return timings;
}

// The channel with the states it takes and the desktop's own message types
// from the widget, each served by its module; the channel relays every other
// type to the page. The handlers keep the states they take alive, as the
// channel keeps its own.
std::shared_ptr<notch::Notch> notch_channel(
    notch::WidgetPlace widgetPlace, notch::NotchTimings timings, const DesktopStates& states)
{
    notch::MessageHandlers handlers = {
        {"agent-review-decision",
            [connections = states.connections, approvals = states.approvals, access = states.access,
                closed = states.closed_conversations](
                const shell::AppHandle& app, notch::Notch& notch, const nlohmann::json& message) {
                agent_tools::handle_review_decision({*connections, *approvals, *access, *closed, notch}, app, message);
            }},
        {"screen-tool-ready",
            [ready = states.capture_ready](const shell::AppHandle&, notch::Notch&, const nlohmann::json& message) {
                screen_tool::on_screen_tool_ready(*ready, message);
            }},
        {"screen-capture",
            [ready = states.capture_ready, access = states.access](
                const shell::AppHandle& app, notch::Notch& notch, const nlohmann::json& message) {
                screen_tool::on_screen_capture({*ready, *access, notch}, app, message);
            }},
        {"voice-cancel",
            [runtime = states.runtime](const shell::AppHandle&, notch::Notch&, const nlohmann::json& message) {
                cancel_voice_request(*runtime, message);
            }},
        {"voice-api",
            [runtime = states.runtime, closed = states.closed_conversations](
                const shell::AppHandle& app, notch::Notch& notch, const nlohmann::json& message) {
                local_audio::on_voice_api({{*runtime, *closed}, notch}, app, message);
            }},
    };
    return notch::Notch::make(
        notch::NotchPeers{states.activity, states.access, std::move(handlers), std::move(widgetPlace)},
        channel_timings(timings));
}

} // namespace

DesktopStates register_states(shell::Builder& builder, notch::WidgetPlace widgetPlace, notch::NotchTimings timings)
{
    DesktopStates states;
    states.notch = notch_channel(std::move(widgetPlace), timings, states);
    builder.plugin(std::string(shell::UpdaterPlugin::kName), std::make_shared<shell::UpdaterPlugin>());
    // A task a handler of the channel starts holds the application, and
    // with it the channel and, through the channel's handlers, their states.
    builder.keep(states.notch);
    return states;
}

shell::AppContext generate_context_on_startup_thread()
{
    StartupWork work;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kStartupStackBytes);
    pthread_t thread;
    int created = pthread_create(&thread, &attributes, generate_on_thread, &work);
    pthread_attr_destroy(&attributes);
    if (created != 0)
        shell::fatal(std::string(sentences::kThreadWith8MiB) + ": " + std::strerror(created));
    pthread_setname_np(thread, "generate-context");
    pthread_join(thread, nullptr);
    if (!work.result)
        shell::fatal(work.result.error());
    return std::move(*work.result);
}

void spawn_idle_watch(const shell::AppHandle& app, std::shared_ptr<Runtime> runtime)
{
    // A watcher that cannot start only leaves an idle service running; the
    // program works without it.
    (void)app->tasks().spawn(
        [runtime, stop = app->tasks().stop_token()] { watch_idle_helper(*runtime, stop); },
        shell::TaskRuntime::Lane::Long);
}

tl::expected<void, std::string> setup_app(
    const shell::AppHandle& app, std::shared_ptr<Runtime> runtime, notch::Notch& notch)
{
    spawn_idle_watch(app, std::move(runtime));
    // An accessory application: no Dock entry, no taskbar button.
    app->set_activation_policy(shell::ActivationPolicy::Accessory);
    return build_app_menu(app, notch);
}

void hide_main_on_close(
    const shell::AppHandle& app, const shell::WindowState& window, shell::WindowEvent& event)
{
    if (event.kind() != shell::WindowEvent::Kind::CloseRequested || window.label != "main")
        return;
    // The main window hosts the controller page: closing it would end the
    // back end's link to the widget, so it is only hidden.
    event.prevent_close();
    (void)app->hide_window(window.label);
}

void fail_prompts_of_reloaded_page(notch::Notch& notch, Runtime& runtime, const shell::AppHandle& app,
    const shell::WindowState& window, shell::WindowEvent& event)
{
    if (event.kind() != shell::WindowEvent::Kind::PageReloaded || window.label != "main")
        return;
    // The lost page's turns will never reply; the widget's tabs would wait
    // for them for good. The model request a turn waits on (its tab is its
    // conversation) is cancelled: its answer would reach no page, and the
    // page loaded again needs the model for the prompt sent again.
    for (const auto& prompt : notch::fail_pending_prompts(app, notch)) {
        if (prompt.tabId.is_string())
            runtime.cancel_request_by_id(prompt.tabId.get_ref<const std::string&>());
    }
}

void hand_kept_prompt_to_returning_page(notch::Notch& notch, const shell::AppHandle& app,
    const shell::WindowState& window, shell::WindowEvent& event)
{
    if (event.kind() != shell::WindowEvent::Kind::PageListens || window.label != "main"
        || event.listened() != "notch-event")
        return;
    // The page loaded again hears the widget: a prompt sent while it was
    // away has waited for this.
    notch::hand_kept_prompt_to_the_page(app, notch);
}

void watch_page_while_prompts_wait(activity::Activity& activity, std::shared_ptr<shell::PageHost> page)
{
    if (!page)
        return;
    // A page that stops answering would hold every waiting tab at its
    // "Thinking…" for as long as it stays so.
    activity.on_prompts_waiting([page = std::move(page)](bool waiting) { page->set_awaited(waiting); });
}

void run(std::vector<std::string> arguments)
{
    // Asked to end the running Mirel, a start needs no display.
    const Asked asked = asked_of(arguments);
    if (asked == Asked::Quit)
        quit_running_mirel();
    const bool pageBridge = uses_page_bridge(arguments);
    // The display first: a start that holds Mirel's place has passed it, so
    // a start waiting behind this one never takes a failing start for Mirel.
    leave_unless_display_answers(pageBridge);
    if (!pageBridge)
        leave_if_already_running();
    leave_unless_folders_are_own();
    // Holding Mirel's place, it keeps Mirel's log.
    if (!pageBridge)
        write_standard_error_to_log();
    // Before any thread starts: it sets the bus address for the process.
    auto sessionBus = shell::OwnSessionBus::start_if_missing();
    // Second starts reach this Mirel from now on; what they ask waits for
    // the application.
    auto handOvers = std::make_shared<HandOvers>();
    if (auto folder = instance_folder(); folder && !pageBridge)
        handOvers->listen(*folder);
    // Started for its chat: it opens as a second start's does, once the
    // widget has the models.
    if (asked == Asked::OpenChat)
        handOvers->take({shell::HandOverAction::OpenChat, own_startup_id()});
    // The web engine's code loads while the back end starts.
    std::optional<shell::WebHostLibrary> webHost;
    if (!pageBridge)
        webHost.emplace(MIREL_BUILD_BUNDLE_DIR);

    shell::Builder builder;
    DesktopStates states = register_states(builder, pageBridge ? widget_place_of_page_bridge(handOvers) : nullptr);
    builder.on_window_event(hide_main_on_close);
    builder.on_window_event([notch = states.notch, runtime = states.runtime](const shell::AppHandle& app,
                                const shell::WindowState& window, shell::WindowEvent& event) {
        fail_prompts_of_reloaded_page(*notch, *runtime, app, window, event);
        hand_kept_prompt_to_returning_page(*notch, app, window, event);
    });
    builder.setup([runtime = states.runtime, notch = states.notch, handOvers](const shell::AppHandle& app) {
        auto done = setup_app(app, runtime, *notch);
        handOvers->serve(app, notch);
        return done;
    });
    auto activity = states.activity;
    builder.invoke_handler(make_invoke_handler(std::move(states)));

    shell::AppContext context = generate_context_on_startup_thread();

    shell::ShellOptions options;
    options.pageHost = page_host_for(webHost, context);
    watch_page_while_prompts_wait(*activity, options.pageHost);
    options.arguments = std::move(arguments);
    options.resourceDirectory = non_empty_env_path(mirel::test_hooks::kResourceDir);
    if (const char* opener = mirel::test_hooks::read(mirel::test_hooks::kFolderOpener))
        options.opener = opener;
    auto shell = builder.build(std::move(context), std::move(options));
    if (!shell)
        shell::fatal(std::string(sentences::kUnableToStart) + ": " + shell.error());

    int code = (*shell)->run();
    if (sessionBus)
        sessionBus->end();
    // The desktop's states are never destroyed: reader and task threads may
    // still be using them. Output is written unbuffered, so nothing is lost.
    std::fflush(nullptr);
    std::_Exit(code);
}

void main_body(std::vector<std::string> arguments)
{
    run(std::move(arguments));
}

} // namespace mirel_desktop_lib
