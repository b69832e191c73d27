#pragma once
// The real page host: the controller page in a hidden web-engine page, served
// from the embedded assets under the content security policy, reaching the
// shell over a web channel. Commands carry the page's window label; events
// reach only what the page listens to. Requests, answers and events all move
// to the main thread, where the page lives.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/time/watch_timing.h"
#include "src/shell/context.h"
#include "src/shell/page_host.h"
#include "src/shell/web/page_silence.h"
#include "src/shell/web/reload_backoff.h"

class QObject;
class QTimer;
class QWebEnginePage;
class QWebEngineProfile;

namespace mirel_desktop_lib::shell::web {

class ShellChannel;

struct WebPageOptions {
    AssetSet assets;
    // The policy without script hashes; the served page adds them.
    std::string contentSecurityPolicy;
    std::string windowLabel = "main";
    // The window's page, a path among the assets without its leading "/".
    std::string page = "index.html";
    // The page's persistent profile (web storage and the like) and its cache.
    std::filesystem::path storageDirectory;
    std::filesystem::path cacheDirectory;
    // Where a development run loads the page from instead of the assets.
    std::optional<std::string> developmentUrl;
    // How the page is watched while someone waits on it: a longer silence
    // than a process's, so that a renderer starved by a model computing on
    // every core is not taken for a hung one.
    mirel::WatchTiming watch{.interval = std::chrono::seconds(1), .silence = std::chrono::seconds(10)};
};

// The engine's switches: background throttling off, since the page is never
// shown yet its timers must keep their rate; and, for root, no sandbox, which
// cannot start there, and so no zygote processes, which serve only it.
[[nodiscard]] std::vector<std::string> engine_switches(bool runningAsRoot);

// The page's host for a window of `context`: its assets and policy, a
// profile under the application data folder, and the watch's timing (the
// test hook's, else 1 s between questions and 10 s of silence).
[[nodiscard]] tl::expected<WebPageOptions, std::string> web_page_options(const AppContext& context);

class WebPageHost final : public PageHost {
public:
    explicit WebPageHost(WebPageOptions options);
    ~WebPageHost() override;

    // A GUI application with the page's scheme registered, shared GL contexts
    // and the engine's switches.
    std::unique_ptr<QCoreApplication> make_application(int& argc, char** argv) override;
    void start(ShellPort& port) override;
    bool serve(const InvokeRequest& request) override;
    // Any thread.
    bool deliver_event(std::string_view name, const nlohmann::json& payload) override;
    // While awaited, the page is asked a question every interval; a page
    // silent for the watch's limit has its renderer killed, which replaces
    // it as a crash does.
    void set_awaited(bool awaited) override;

    // The page's line, as the channel hands it over (main thread).
    void handle_page_line(const std::string& line);

private:
    // An answer to a call of the page load `pageLoad`; any thread.
    void send_to_page(std::string line, std::uint64_t pageLoad);
    void listen(const InvokeRequest& request);
    void unlisten(const InvokeRequest& request);
    void tear_down();
    // Main thread: the watch's timer follows the awaited flag.
    void follow_awaited();
    void watch_tick();
    void page_stopped_answering(std::int64_t renderer);

    WebPageOptions options_;
    ShellPort* port_ = nullptr;

    // Owned on the main thread; gone when the loop ends.
    QObject* owner_ = nullptr;
    QWebEngineProfile* profile_ = nullptr;
    QWebEnginePage* page_ = nullptr;
    ShellChannel* channel_ = nullptr;
    std::uint64_t pageLoad_ = 0; // main thread: counts the page's reloads
    ReloadBackoff reloads_; // main thread
    // Main thread: the watch of an awaited page. The renderer watched (a new
    // one starts the count afresh), and the one the watch killed, whose end
    // its own line already told.
    QTimer* watch_ = nullptr;
    PageSilence silence_;
    std::int64_t watchedRenderer_ = 0;
    std::int64_t silencedRenderer_ = 0;
    bool killedAsSilent_ = false;

    // Event name → the page's listener ids. Written on the main thread, read
    // by the threads that emit events.
    mutable std::mutex mutex_;
    std::map<std::string, std::set<std::int64_t>, std::less<>> listeners_;
    QObject* poster_ = nullptr; // under mutex_: posts to the main thread
    bool awaited_ = false; // under mutex_
};

} // namespace mirel_desktop_lib::shell::web
