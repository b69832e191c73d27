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
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "common/async/serial_queue.h"
#include "common/process/process.h"
#include "common/time/clock.h"
#include "src/notch/asked_prompts.h"
#include "src/notch/handlers.h"
#include "src/notch/last_replies.h"
#include "src/notch/restart_backoff.h"
#include "src/notch/widget_record.h"
#include "src/notch/widget_readers.h"
#include "src/notch/widget_watch.h"
#include "src/shell/app.h"

namespace mirel_desktop_lib::notch {

// Where the widget program lies inside the resource folder.
inline constexpr std::string_view kNotchProgram = "notch/Mirel Quick Chat.app/Contents/MacOS/mirel-notch";

// A widget that has not taken one line off its pipe in this time is hung: a
// live one reads every line at once.
inline constexpr std::chrono::milliseconds kNotchWriteDeadline{5000};

// Whether this process may show a widget now; a sentence when not.
using WidgetPlace = std::function<tl::expected<void, std::string>()>;

// The running mirel-notch. The record owns the write end of the child's
// standard input (closing it tells the child to end); the read end of its
// output belongs to that child's reader thread, which `readers` owns. A child still recorded when
// the state goes away is killed and reaped.
struct Notch {
    static constexpr std::string_view kTypeName = "mirel_desktop_lib::notch::Notch";

    std::mutex mutex;
    std::optional<mirel::Process> child;
    // Every start gets the next number; the recorded child's is kept, so a
    // watch that wakes for an earlier child leaves a later one alone.
    std::uint64_t starts = 0;
    std::uint64_t childStart = 0;
    // The last `config` line written, as written: a new widget knows nothing
    // until told, so each one gets it before anything else.
    std::optional<std::string> configLine;
    // The last reply of each tab: a widget started after one that ended
    // gets them again after the configuration. Locked on its own.
    LastReplies lastReplies;
    // The prompts not yet answered: a reply goes with its prompt to a
    // widget that never saw it, and a widget started meanwhile shows the
    // prompt's tab waiting. Locked on its own.
    AskedPrompts askedPrompts;
    // Whether the widget was open and which tabs it closed, as its lines
    // said: the next widget comes back as it was. Locked on its own.
    WidgetRecord record;
    RestartBackoff restarts;
    WidgetWatch watch;
    WidgetReaders readers;
    // Read under the lock; tests shorten the deadline, the pause of a widget
    // that keeps ending and the silence limit, and set a clock of their own,
    // before their first send. The clock times the write deadline, the
    // back-off, the pause and the silence.
    std::chrono::milliseconds writeDeadline = kNotchWriteDeadline;
    std::chrono::milliseconds slowRestartWait = RestartBackoff::kSlowWait;
    std::chrono::milliseconds silenceLimit = kWidgetSilenceLimit;
    const mirel::Clock* clock = &mirel::SystemClock::shared();
    // Where the event loop's sends run (see `run_on_notch_sender`).
    mirel::SerialQueue sender;
    // The desktop's own message types and their handlers, registered at
    // start-up (see handlers.h).
    MessageHandlers handlers;
    // Asked before each start of the widget, under the lock; a failure
    // refuses the start (and the send) with its sentence. Unset: always
    // allowed. A page bridge beside a running Mirel is refused.
    WidgetPlace widgetPlace;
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
[[nodiscard]] tl::expected<void, std::string> run_on_notch_sender(const shell::AppHandle& app, std::function<void()> work);

// Answers, with a failed reply, every prompt of the widget not yet answered:
// the page that was answering them is gone, and a tab waits for its reply
// before it takes another prompt. Sends on the channel's sending thread.
void fail_pending_prompts(const shell::AppHandle& app);
// The same for one prompt of the widget (the message as it came) that no
// page heard: the page was gone or loading again when it arrived.
void fail_unheard_prompt(const shell::AppHandle& app, const nlohmann::json& prompt);

// Kills and reaps the child before an update is installed.
void stop_notch_helper(const shell::AppHandle& app);

// The program to start: in the resource folder, else in the build's own
// resource folder (a program run from the build tree without its bundle).
std::filesystem::path notch_program_path(const std::filesystem::path& resourceDirectory);

} // namespace mirel_desktop_lib::notch
