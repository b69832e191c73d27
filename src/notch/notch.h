#pragma once
// The desktop's side of the channel to mirel-notch: the one writer
// (`send_to_notch`), which starts the widget program when no live child
// exists, and the helpers around it. The watch that starts a new widget when
// one ends by itself or falls silent (the widget is the user's only window)
// is in widget_watch.h.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "common/async/serial_queue.h"
#include "common/process/process.h"
#include "src/activity/activity.h"
#include "src/notch/access.h"
#include "src/notch/handlers.h"
#include "src/notch/notch_timings.h"
#include "src/notch/prompt_for_the_page.h"
#include "src/notch/restart_backoff.h"
#include "src/notch/widget_memory.h"
#include "src/notch/widget_readers.h"
#include "src/notch/widget_watch.h"
#include "src/shell/app.h"

namespace mirel_desktop_lib::notch {

// The widget program's name: it lies in the installation's folder beside
// mirel-desktop and the resource folder.
inline constexpr std::string_view kNotchProgram = "mirel-notch";

// Whether this process may show a widget now; a sentence when not.
using WidgetPlace = std::function<tl::expected<void, std::string>()>;

// What the channel keeps of the widget it runs, touched only under the
// channel's lock (`Notch::hold`), which a send holds across its write. The
// record owns the write end of the child's standard input (closing it tells
// the child to end); the read end of its output belongs to that child's
// reader thread. A child still recorded when the channel goes away is
// killed and reaped.
struct ChannelState {
    std::optional<mirel::Process> child;
    // Every start gets the next number; the recorded child's is kept, so a
    // watch that wakes for an earlier child leaves a later one alone.
    std::uint64_t starts = 0;
    std::uint64_t childStart = 0;
    // The last `config` line written, as written: a new widget knows nothing
    // until told, so each one gets it before anything else.
    std::optional<std::string> configLine;
    RestartBackoff restarts;
    WidgetWatch watch;
    // Asked before each start of the widget; a failure refuses the start
    // (and the send) with its sentence. Unset: always allowed. A page bridge
    // beside a running Mirel is refused.
    WidgetPlace widgetPlace;
};

// What the channel takes where it is built: the tracker of what is in
// progress (every message passes it), the access switches a `config` sets,
// the desktop's own message types with their handlers (see handlers.h), and
// whether a widget may be shown.
struct NotchPeers {
    std::shared_ptr<activity::Activity> activity;
    std::shared_ptr<global_access::Access> access;
    MessageHandlers handlers;
    WidgetPlace widgetPlace;
};

// The running mirel-notch: its channel's state, the memory of its widgets
// for the next one, the readers of their output and the sequence the event
// loop's sends run on. Only made shared (`make`): its widget's readers and
// its watch keep a handle on it while they act.
class Notch : public std::enable_shared_from_this<Notch> {
    struct Made {
        explicit Made() = default;
    };

public:
    [[nodiscard]] static std::shared_ptr<Notch> make(NotchPeers peers, NotchTimings timings = {})
    {
        return std::make_shared<Notch>(Made{}, std::move(peers), timings);
    }
    Notch(Made, NotchPeers peers, NotchTimings timings);
    Notch(const Notch&) = delete;
    Notch& operator=(const Notch&) = delete;

    // The channel's state under its lock, held for as long as this lives.
    class Held {
    public:
        ChannelState* operator->() const { return &state_; }
        ChannelState& operator*() const { return state_; }

    private:
        friend class Notch;
        Held(std::mutex& mutex, ChannelState& state)
            : lock_(mutex)
            , state_(state)
        {
        }
        std::unique_lock<std::mutex> lock_;
        ChannelState& state_;
    };
    [[nodiscard]] Held hold() { return Held(mutex_, state_); }

    const NotchTimings& timings() const { return timings_; }
    activity::Activity& activity() const { return *activity_; }
    global_access::Access& access() const { return *access_; }
    const MessageHandlers& handlers() const { return handlers_; }
    WidgetMemory& memory() { return memory_; }
    PromptForThePage& prompt_for_the_page() { return promptForThePage_; }
    WidgetReaders& readers() { return readers_; }

    // Runs `work` on the channel's own sending thread, after all work handed
    // over before it (see `run_on_notch_sender`).
    [[nodiscard]] tl::expected<void, std::string> post(std::function<void()> work)
    {
        return sender_.post(std::move(work));
    }

private:
    // Kept alive by the channel, as its handlers keep theirs: its readers
    // and its watch may outlive the states the program handed out.
    const std::shared_ptr<activity::Activity> activity_;
    const std::shared_ptr<global_access::Access> access_;
    const MessageHandlers handlers_;
    const NotchTimings timings_;
    std::mutex mutex_;
    ChannelState state_;
    WidgetMemory memory_;
    PromptForThePage promptForThePage_;
    WidgetReaders readers_;
    // Declared last, so ended first: the work still handed to it runs while
    // everything it touches is there.
    mirel::SerialQueue sender_;
};

// The one writer of the channel. Reads a `config` message into `Access` and
// stamps it with the application's version, passes the message through the
// activity tracker, starts the child when none runs (handing it the last
// configuration first, and what it brings back of the widget before it),
// and writes one line: a reply with its prompt when
// another widget sent that prompt. A line that finds no room in
// the pipe within the write deadline means the widget is hung: it is killed
// and reaped, a new one is started as after any other end, and the send
// fails.
[[nodiscard]] tl::expected<void, std::string> send_to_notch(
    const shell::AppHandle& app, Notch& notch, nlohmann::json message);

// Runs `work` (a send) on the channel's own sending thread, after all work
// handed over before it. The event loop hands its sends here: a send may wait
// for room in the widget's pipe up to the write deadline, and the loop must
// go on answering meanwhile. Fails with the system's text when the thread
// cannot be started.
[[nodiscard]] tl::expected<void, std::string> run_on_notch_sender(Notch& notch, std::function<void()> work);

// Answers, with a failed reply, every prompt of the widget not yet answered
// but the one kept for the page's return (prompt_for_the_page.h), which no
// page has heard: the page that was answering them is gone, and a tab waits
// for its reply before it takes another prompt. Sends on the channel's
// sending thread. Returns the prompts it answered so.
std::vector<activity::Activity::PendingPrompt> fail_pending_prompts(const shell::AppHandle& app, Notch& notch);
// The same for one prompt of the widget (the message as it came) that no
// page heard, when it cannot wait for the page's return.
void fail_unheard_prompt(const shell::AppHandle& app, Notch& notch, const nlohmann::json& prompt);

// A prompt of the widget that no page heard (the page was gone or loading
// again when it arrived): kept for the page's return, and handed to the
// page should it listen again meanwhile; failed as above when a prompt is
// kept already, and once it has waited for the page for a minute (on the
// application's long lane, which ends the wait with the application).
void keep_prompt_for_the_page(const shell::AppHandle& app, Notch& notch, const nlohmann::json& prompt);
// The page listens to the widget again: it gets the prompt kept for it.
void hand_kept_prompt_to_the_page(const shell::AppHandle& app, Notch& notch);

// Kills and reaps the child before an update is installed.
void stop_notch_helper(Notch& notch);

// Where the widget program lies in the installation whose resource folder is
// `resourceDirectory`: beside that folder.
std::filesystem::path installed_notch_program(const std::filesystem::path& resourceDirectory);
// The program to start: in the installation's folder that holds the
// resource folder `resourceDirectory`, else in the build's own installation
// folder (a program run from the build tree without one around it).
std::filesystem::path notch_program_path(const std::filesystem::path& resourceDirectory);

} // namespace mirel_desktop_lib::notch
