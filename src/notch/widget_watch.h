#pragma once
// The desktop's one watch over the widget. The widget is the user's only
// window, so when it ends without the desktop asking it to, another one
// follows (at once, or after the back-off's pause when widgets keep ending),
// and a widget heard asking for the screen permission that has then been
// silent for the limit is killed and replaced, unless the machine is what
// keeps it waiting (silence_judge.h). One thread does it for the
// channel, and only while a widget is recorded or a start waits for its
// pause: it sleeps until the recorded widget ends, the record changes, or
// something falls due on the channel's clock (the end of a pause, the
// moment of silence). Tests move
// their clock and then look themselves (`supervise_widget`), so they never
// wait for time to pass.

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <tl/expected.hpp>

#include "common/async/wake_fd.h"
#include "common/process/file_descriptor.h"
#include "common/time/clock.h"
#include "src/notch/silence_judge.h"
#include "src/notch/widget_pulse.h"
#include "src/shell/app.h"

namespace mirel_desktop_lib::notch {

class Notch;
struct ChannelState;

// What the watch keeps, under the channel's lock.
struct WidgetWatch {
    // Of the recorded widget, emptied with the record: readable once it has
    // ended (none where the system cannot name a process by a descriptor:
    // the next send then finds it ended), its output as the watch sees it
    // (lines that wait unread), and its pulse.
    std::shared_ptr<mirel::FileDescriptor> ended;
    std::shared_ptr<mirel::FileDescriptor> output;
    std::shared_ptr<WidgetPulse> pulse;
    // Whether its silence, once it lasts, is its own or the machine's.
    std::optional<SilenceJudge> judge;
    // When the next widget starts, after the pause of one that keeps ending.
    std::optional<mirel::Clock::Steady::time_point> restartDue;
    // Whether the thread runs, and its wake-up for a change: of the record,
    // or of the recorded widget's pulse when it is first heard asking (its
    // reader wakes it without the lock, so it is shared).
    bool running = false;
    std::shared_ptr<const mirel::WakeFd> wake;
    // The watch's thread, the last one started: a new one joins it first,
    // and so does the record's end. It has ended by then (it ends once
    // nothing is left to watch), unless the record ends on it.
    std::thread thread;

    WidgetWatch() = default;
    WidgetWatch(const WidgetWatch&) = delete;
    WidgetWatch& operator=(const WidgetWatch&) = delete;
    ~WidgetWatch();

    // Forgets the recorded widget's part.
    void forget_widget()
    {
        ended.reset();
        output.reset();
        pulse.reset();
        judge.reset();
    }
};

// One look at the widget, as the watch takes it: an ended widget is reaped
// and followed by the next, a stuck one is killed and replaced, and when a
// pause is over the next one starts, unless the application is on its way
// out.
void supervise_widget(const shell::AppHandle& app, Notch& notch);

// For the channel's writer and the watch, which hold the lock (`state`):
// after a widget has been recorded or a start set to wait for its pause. The
// watch's thread is started, or woken to the change when it runs. Fails with
// the system's text.
[[nodiscard]] tl::expected<void, std::string> keep_watching(
    const shell::AppHandle& app, Notch& notch, ChannelState& state);

// After a widget has ended without the desktop asking it to, and its record
// is empty: another one starts at once or after the back-off's pause (and
// then hidden, whether or not the one before was open). Not
// once the application is on its way out. True when one runs again now; a
// widget that cannot be started now is reported to the next sender, which
// tries again.
bool restart_after_end(const shell::AppHandle& app, Notch& notch, ChannelState& state);

} // namespace mirel_desktop_lib::notch
