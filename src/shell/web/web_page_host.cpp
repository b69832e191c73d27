#include "src/shell/web/web_page_host.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>
#include <utility>
#include <vector>

#include <QApplication>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include "common/json/json_lines.h"
#include "common/paths/paths.h"
#include "common/test_hooks.h"
#include "common/text/utf8.h"
#include "src/sentences.h"
#include "src/shell/bridge_protocol.h"
#include "src/shell/event_name.h"
#include "src/shell/web/asset_scheme.h"
#include "src/shell/web/page_assets.h"
#include "src/shell/web/shell_channel.h"
#include "src/shell/widget_application.h"

namespace mirel_desktop_lib::shell::web {

namespace {

constexpr std::string_view kListen = "plugin:event|listen";
constexpr std::string_view kUnlisten = "plugin:event|unlisten";

void note(std::string_view message)
{
    (void)mirel::writeAll(STDERR_FILENO, mirel::replaceInvalidUtf8(message) + "\n");
}

} // namespace

std::vector<std::string> engine_switches(bool runningAsRoot)
{
    std::vector<std::string> switches = {
        "--disable-background-timer-throttling",
        "--disable-renderer-backgrounding",
        "--disable-backgrounding-occluded-windows",
    };
    if (runningAsRoot) {
        // The zygotes exist to start sandboxed renderers; without the
        // sandbox each renderer starts directly, and the start and the idle
        // memory lose two processes.
        switches.push_back("--no-sandbox");
        switches.push_back("--no-zygote");
    }
    return switches;
}

tl::expected<WebPageOptions, std::string> web_page_options(const AppContext& context)
{
    auto data = mirel::paths::dataDirectory(context.identifier);
    if (!data)
        return tl::make_unexpected(data.error());
    auto cache = mirel::paths::cacheDirectory(context.identifier);
    if (!cache)
        return tl::make_unexpected(cache.error());
    WebPageOptions options;
    options.assets = context.assets;
    options.contentSecurityPolicy = context.contentSecurityPolicy;
    for (const auto& window : context.windows) {
        if (window.label == options.windowLabel)
            options.page = window.url;
    }
    options.storageDirectory = *data / "WebEngine";
    options.cacheDirectory = *cache / "WebEngine";
    if (const char* hook = mirel::test_hooks::read(mirel::test_hooks::kPageWatch)) {
        if (auto timing = mirel::parseWatchTiming(hook))
            options.watch = *timing;
    }
    return options;
}

WebPageHost::WebPageHost(WebPageOptions options)
    : options_(std::move(options))
    , silence_(options_.watch)
{
}

WebPageHost::~WebPageHost()
{
    tear_down();
}

std::unique_ptr<QCoreApplication> WebPageHost::make_application(int& argc, char** argv)
{
    register_page_scheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#ifdef MIREL_RELEASE
    // The engine's account of its GL set-up is for developers: a user's
    // terminal shows what matters only (QT_LOGGING_RULES still overrides).
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.debug=false\nqt.webenginecontext.info=false"));
#endif

    // The engine reads its switches from the application's arguments after
    // "--webEngineArgs", unless QTWEBENGINE_CHROMIUM_FLAGS is set (even
    // empty), in which case only that variable counts: ours then join it.
    auto switches = engine_switches(geteuid() == 0);
    if (const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS")) {
        std::string joined = flags;
        for (const auto& one : switches)
            joined += " " + one;
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", joined.c_str(), 1);
    }
    // The arguments live as long as the application: for the whole process.
    static std::vector<std::string> storage;
    static std::vector<char*> arguments;
    static int count = 0;
    storage.assign(argv, argv + argc);
    storage.emplace_back("--webEngineArgs");
    storage.insert(storage.end(), switches.begin(), switches.end());
    arguments.clear();
    for (auto& argument : storage)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    count = static_cast<int>(storage.size());
    return make_widget_application(count, arguments.data());
}

void WebPageHost::start(ShellPort& port)
{
    port_ = &port;
    owner_ = new QObject();
    {
        std::lock_guard lock(mutex_);
        poster_ = owner_;
    }
    // The profile must go before the engine does, and with it the page's
    // storage reaches the disk.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, owner_, [this] { tear_down(); });

    profile_ = new QWebEngineProfile(QStringLiteral("controller"), owner_);
    profile_->setPersistentStoragePath(QString::fromStdString(options_.storageDirectory.string()));
    profile_->setCachePath(QString::fromStdString(options_.cacheDirectory.string()));
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile_->installUrlSchemeHandler(kPageScheme,
        new AssetSchemeHandler(options_.assets,
            page_policy(options_.contentSecurityPolicy, options_.assets.scriptHashes), profile_));

    page_ = new QWebEnginePage(profile_, owner_);
    channel_ = new ShellChannel([this](const QString& line) { handle_page_line(line.toStdString()); }, page_);
    auto* webChannel = new QWebChannel(page_);
    webChannel->registerObject(QStringLiteral("shell"), channel_);
    page_->setWebChannel(webChannel);

    QObject::connect(page_, &QWebEnginePage::loadFinished, owner_, [](bool ok) {
        if (!ok)
            note("The controller page did not load.");
    });
    // A crashed page has lost its subscriptions and timers; a fresh load
    // starts them again, later each time while it keeps crashing. A page
    // that stopped answering ends here too, by the watch's kill.
    QObject::connect(page_, &QWebEnginePage::renderProcessTerminated, owner_,
        [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
            const bool silenced = std::exchange(killedAsSilent_, false);
            if (status == QWebEnginePage::NormalTerminationStatus || !page_)
                return;
            {
                std::lock_guard lock(mutex_);
                listeners_.clear();
            }
            // Answers to the old page's calls must not settle the new page's
            // calls that happen to reuse their ids.
            ++pageLoad_;
            auto reload = reloads_.ended(std::chrono::steady_clock::now());
            if (reload.firstEnd && !silenced)
                note(sentences::kControllerPageEnded);
            if (reload.startsWaiting)
                note(sentences::kControllerPageKeepsEnding);
            QTimer::singleShot(reload.wait, owner_, [this, load = pageLoad_] {
                if (!page_ || load != pageLoad_)
                    return;
                reloads_.loading(std::chrono::steady_clock::now());
                page_->triggerAction(QWebEnginePage::Reload);
            });
            if (port_)
                port_->page_reloaded(options_.windowLabel);
        });

    watch_ = new QTimer(owner_);
    watch_->setInterval(options_.watch.interval);
    QObject::connect(watch_, &QTimer::timeout, owner_, [this] { watch_tick(); });
    follow_awaited();

    QString url = options_.developmentUrl ? QString::fromStdString(*options_.developmentUrl)
                                          : QString::fromLatin1(kPageOrigin) + "/" + QString::fromStdString(options_.page);
    reloads_.loading(std::chrono::steady_clock::now());
    page_->load(QUrl(url));
}

void WebPageHost::tear_down()
{
    {
        std::lock_guard lock(mutex_);
        poster_ = nullptr;
        listeners_.clear();
    }
    // The page before its profile, as the engine requires.
    watch_ = nullptr; // the owner's
    delete page_;
    page_ = nullptr;
    channel_ = nullptr;
    delete profile_;
    profile_ = nullptr;
    delete owner_;
    owner_ = nullptr;
}

void WebPageHost::handle_page_line(const std::string& line)
{
    if (!port_)
        return;
    auto request = parse_bridge_line(line);
    if (!request) {
        if (request.error().id)
            send_to_page(bridge_reject_line(*request.error().id, request.error().message), pageLoad_);
        else
            note(request.error().message);
        return;
    }
    auto* invoke = std::get_if<BridgeInvoke>(&*request);
    if (!invoke) {
        // Menu choices and window closes come from the widget and the
        // desktop, never from the page.
        note(sentences::invalid_bridge_request("the page may only invoke commands"));
        return;
    }
    nlohmann::json id = invoke->id;
    Resolver resolver(
        [this, id, load = pageLoad_](Answer answer) {
            send_to_page(answer ? bridge_resolve_line(id, *answer) : bridge_reject_line(id, answer.error()), load);
        },
        [this, id, load = pageLoad_](const nlohmann::ordered_json& value) {
            send_to_page(bridge_resolve_ordered_line(id, value), load);
        });
    // The page cannot speak for another window: its calls carry its own.
    port_->invoke({std::move(invoke->command), std::move(invoke->args), options_.windowLabel, resolver});
}

bool WebPageHost::serve(const InvokeRequest& request)
{
    if (request.command == kListen) {
        listen(request);
        return true;
    }
    if (request.command == kUnlisten) {
        unlisten(request);
        return true;
    }
    return false;
}

void WebPageHost::listen(const InvokeRequest& request)
{
    auto event = request.args.find("event");
    auto handler = request.args.find("handler");
    if (event == request.args.end() || !event->is_string()) {
        request.resolver.reject(sentences::invalid_args("event", kListen, sentences::missing_required_key(kListen, "event")));
        return;
    }
    if (handler == request.args.end() || !handler->is_number_integer()) {
        request.resolver.reject(
            sentences::invalid_args("handler", kListen, sentences::missing_required_key(kListen, "handler")));
        return;
    }
    auto name = event->get<std::string>();
    if (!valid_event_name(name)) {
        request.resolver.reject(std::string(sentences::kInvalidEventName));
        return;
    }
    auto id = handler->get<std::int64_t>();
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        auto& ids = listeners_[name];
        first = ids.empty();
        ids.insert(id);
    }
    request.resolver.resolve(id);
    // A page loaded again hears the event from now on: what waited for it
    // while the page was away follows the answer.
    if (first && port_)
        port_->page_listens(options_.windowLabel, name);
}

void WebPageHost::unlisten(const InvokeRequest& request)
{
    auto event = request.args.find("event");
    auto id = request.args.find("eventId");
    if (event == request.args.end() || !event->is_string() || id == request.args.end() || !id->is_number_integer()) {
        request.resolver.reject(
            sentences::invalid_args("eventId", kUnlisten, sentences::missing_required_key(kUnlisten, "eventId")));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (auto found = listeners_.find(event->get<std::string>()); found != listeners_.end()) {
            found->second.erase(id->get<std::int64_t>());
            if (found->second.empty())
                listeners_.erase(found);
        }
    }
    request.resolver.resolve(nullptr);
}

bool WebPageHost::deliver_event(std::string_view name, const nlohmann::json& payload)
{
    {
        std::lock_guard lock(mutex_);
        if (listeners_.find(name) == listeners_.end())
            return false;
    }
    std::string line = bridge_event_line(name, payload);
    std::string event(name);
    // Checked again with the posting, under one hold of the lock: a crash
    // clears the listeners under it too, so an event it overtakes is either
    // refused here or posted before the crash is reported (and the page's
    // lost work is answered then).
    std::lock_guard lock(mutex_);
    if (!poster_ || listeners_.find(name) == listeners_.end())
        return false;
    QMetaObject::invokeMethod(
        poster_,
        [this, event = std::move(event), line = std::move(line)] {
            // The page may have stopped listening since the event was sent.
            {
                std::lock_guard held(mutex_);
                if (listeners_.find(event) == listeners_.end())
                    return;
            }
            if (channel_)
                emit channel_->message(QString::fromStdString(line));
        },
        Qt::QueuedConnection);
    return true;
}

void WebPageHost::set_awaited(bool awaited)
{
    std::lock_guard lock(mutex_);
    awaited_ = awaited;
    if (poster_)
        QMetaObject::invokeMethod(poster_, [this] { follow_awaited(); }, Qt::QueuedConnection);
}

void WebPageHost::follow_awaited()
{
    bool awaited = false;
    {
        std::lock_guard lock(mutex_);
        awaited = awaited_;
    }
    if (!watch_ || awaited == watch_->isActive())
        return;
    if (!awaited) {
        watch_->stop();
        return;
    }
    // What was asked before this wait began counts for nothing.
    silence_.restart();
    watch_->start();
    watch_tick();
}

void WebPageHost::watch_tick()
{
    if (!page_)
        return;
    // No renderer (gone, and the page not loaded again yet) is asked
    // nothing; another one starts the count afresh.
    const std::int64_t renderer = page_->renderProcessPid();
    if (renderer != watchedRenderer_) {
        watchedRenderer_ = renderer;
        silence_.restart();
    }
    if (renderer <= 0)
        return;
    auto step = silence_.tick(std::chrono::steady_clock::now());
    if (step.kind == PageSilence::Step::Kind::Silent) {
        page_stopped_answering(renderer);
        return;
    }
    if (step.kind != PageSilence::Step::Kind::Ask)
        return;
    // The page's own scripts cannot see the question (a world of its own),
    // yet it runs on the page's one thread: a page stopped or stuck in a
    // loop cannot answer it. The answer carries the question's number.
    const auto question = step.question;
    page_->runJavaScript(QString::number(question), QWebEngineScript::ApplicationWorld,
        [this, question](const QVariant& answer) {
            if (answer.toULongLong() == question)
                silence_.answered(question);
        });
}

void WebPageHost::page_stopped_answering(std::int64_t renderer)
{
    // Told once per renderer, and never for our own process (an engine
    // without renderer processes): a renderer that outlives its kill is
    // not killed again and again.
    if (renderer == silencedRenderer_ || renderer == static_cast<std::int64_t>(::getpid()))
        return;
    silencedRenderer_ = renderer;
    note(sentences::kControllerPageStoppedAnswering);
    // Killed for sure, stopped or not: its end replaces the page as a crash
    // does, and the prompts that waited on it are answered then.
    killedAsSilent_ = ::kill(static_cast<pid_t>(renderer), SIGKILL) == 0;
}

void WebPageHost::send_to_page(std::string line, std::uint64_t pageLoad)
{
    std::lock_guard lock(mutex_);
    if (!poster_)
        return;
    QMetaObject::invokeMethod(
        poster_,
        [this, line = std::move(line), pageLoad] {
            if (channel_ && pageLoad == pageLoad_)
                emit channel_->message(QString::fromStdString(line));
        },
        Qt::QueuedConnection);
}

} // namespace mirel_desktop_lib::shell::web
