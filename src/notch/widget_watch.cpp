#include "src/notch/widget_watch.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <sys/ioctl.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "common/async/owned_thread.h"
#include "common/json/json_lines.h"
#include "common/time/deadline.h"
#include "src/notch/notch.h"
#include "src/notch/widget_child.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::notch {

namespace {

using shell::AppHandle;
using TimePoint = mirel::Clock::Steady::time_point;

// A child whose end has been announced is reaped at once; the bound only
// keeps the lock from being held for long should the system lag.
constexpr std::chrono::milliseconds kReapWait{1000};

// How soon a silent widget whose lines wait unread is looked at again: its
// reader is held up (by a lock an update install holds, say), and the
// widget did speak.
constexpr std::chrono::milliseconds kUnreadLinesLookAgain{250};

void line(std::string_view sentence)
{
    (void)mirel::writeAll(STDERR_FILENO, std::string(sentence) + "\n");
}

bool readable(const mirel::FileDescriptor& fd)
{
    struct pollfd look {fd.get(), POLLIN, 0};
    return ::poll(&look, 1, 0) > 0;
}

// Whether the recorded widget has ended, reaped when it has.
bool widget_ended(ChannelState& state)
{
    if (!state.watch.ended || !readable(*state.watch.ended))
        return false;
    if (state.child->waitFor(kReapWait))
        return true;
    // Announced and still not reaped: unwatched from here, and the next
    // send finds it ended.
    state.watch.ended.reset();
    return false;
}

// Whether lines of the widget wait unread in the pipe: then the widget did
// speak, and the desktop's reader is the one held up, which is no reason to
// replace the widget.
bool unread_output(const std::shared_ptr<mirel::FileDescriptor>& output)
{
    int waiting = 0;
    return output && output->get() >= 0 && ::ioctl(output->get(), FIONREAD, &waiting) == 0 && waiting > 0;
}

// Why the recorded widget, which has not ended, is to be replaced now; none
// while it is not. A hold of the keyboard too long replaces it whatever
// keeps it (everyone's typing waits on it); a silence only when the
// widget, not the machine, is what keeps it silent.
std::optional<std::string_view> replace_because(const mirel::Clock& clock, ChannelState& state)
{
    auto& watch = state.watch;
    if (!watch.pulse || unread_output(watch.output))
        return std::nullopt;
    if (watch.pulse->held_too_long())
        return sentences::kWidgetHeldTheKeyboardReplaced;
    auto limitAt = watch.pulse->quiet_at();
    const auto now = clock.now();
    if (!limitAt || !watch.judge || now < watch.judge->next_look(*limitAt))
        return std::nullopt;
    auto look = watch.judge->look(*limitAt, now);
    switch (look.verdict) {
    case SilenceJudge::Verdict::Wait:
        return std::nullopt;
    case SilenceJudge::Verdict::Starved:
        if (look.firstStarved)
            line(sentences::kWidgetSilentWhileTheMachineIsBusy);
        return std::nullopt;
    case SilenceJudge::Verdict::Stuck:
        return sentences::kWidgetSilentReplaced;
    case SilenceJudge::Verdict::StarvedTooLong:
        return sentences::kWidgetStarvedReplaced;
    }
    return std::nullopt;
}

// The look itself; the caller holds the lock (`state`).
void look(const AppHandle& app, Notch& notch, ChannelState& state)
{
    if (state.child && widget_ended(state)) {
        state.child.reset(); // closes its input
        state.watch.forget_widget();
        (void)restart_after_end(app, notch, state);
    } else if (auto why = state.child ? replace_because(*notch.timings().clock, state) : std::nullopt) {
        line(*why);
        stop_widget(state);
        (void)restart_after_end(app, notch, state);
    }
    if (!state.watch.restartDue)
        return;
    if (app->quitting()) {
        state.watch.restartDue.reset();
        return;
    }
    if (state.child || !mirel::deadlinePassed(*notch.timings().clock, *state.watch.restartDue))
        return;
    state.watch.restartDue.reset();
    (void)start_widget(app, notch, state);
}

// When the next look is due on the channel's clock, if anything falls due:
// the end of a pause, of a hold, or the next look at a silence.
std::optional<TimePoint> next_look(const mirel::Clock& clock, const ChannelState& state)
{
    std::optional<TimePoint> next = state.watch.restartDue;
    const auto& watch = state.watch;
    if (!state.child || !watch.pulse)
        return next;
    std::optional<TimePoint> due = watch.pulse->held_too_long_at();
    if (auto limitAt = watch.pulse->quiet_at(); limitAt && watch.judge) {
        auto look = watch.judge->next_look(*limitAt);
        due = due ? std::min(*due, look) : look;
    }
    if (!due)
        return next;
    auto now = clock.now();
    TimePoint at = *due > now ? *due : now + kUnreadLinesLookAgain;
    return next ? std::min(*next, at) : at;
}

// The poll's time-out until `next` on the channel's clock; -1: none.
int until_look(const mirel::Clock& clock, std::optional<TimePoint> next)
{
    if (!next)
        return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - clock.now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

// Body of the watch's thread: looks, then sleeps until the recorded widget
// ends, the record changes or the next look is due; ends once there is
// nothing left to watch (a later start starts it again).
void watch_widget(AppHandle app, std::shared_ptr<Notch> notch)
{
    const mirel::Clock& clock = *notch->timings().clock;
    for (;;) {
        std::shared_ptr<mirel::FileDescriptor> ended;
        int wake = -1;
        int wait = -1;
        {
            auto state = notch->hold();
            // Read empty first: a change made after this look wakes the next sleep.
            state->watch.wake->clear();
            look(app, *notch, *state);
            if (!state->child && !state->watch.restartDue) {
                state->watch.running = false;
                return;
            }
            ended = state->watch.ended;
            wake = state->watch.wake->fd();
            wait = until_look(clock, next_look(clock, *state));
        }
        struct pollfd sleep[2] = {{wake, POLLIN, 0}, {ended ? ended->get() : -1, POLLIN, 0}};
        while (::poll(sleep, 2, wait) < 0 && errno == EINTR) {
        }
    }
}

} // namespace

void supervise_widget(const AppHandle& app, Notch& notch)
{
    auto state = notch.hold();
    look(app, notch, *state);
}

tl::expected<void, std::string> keep_watching(const AppHandle& app, Notch& notch, ChannelState& state)
{
    if (!state.watch.wake) {
        auto wake = mirel::WakeFd::create();
        if (!wake)
            return tl::make_unexpected(wake.error());
        state.watch.wake = std::make_shared<const mirel::WakeFd>(std::move(*wake));
    }
    if (state.watch.running) {
        state.watch.wake->wake();
        return {};
    }
    // The one before has said it ends, under the lock: the join waits only
    // for its return.
    if (state.watch.thread.joinable())
        state.watch.thread.join();
    try {
        state.watch.thread = std::thread(watch_widget, app, notch.shared_from_this());
    } catch (const std::system_error& error) {
        return tl::make_unexpected(std::string(error.what()));
    }
    state.watch.running = true;
    return {};
}

WidgetWatch::~WidgetWatch()
{
    // The thread may hold the last handle on the channel, or on the
    // application.
    mirel::joinUnlessSelf(thread);
}

bool restart_after_end(const AppHandle& app, Notch& notch, ChannelState& state)
{
    if (app->quitting())
        return false;
    const auto& timings = notch.timings();
    auto restart = state.restarts.after_end(timings.clock->now(), timings.slowRestartWait);
    if (restart.slowsDown)
        line(sentences::kWidgetRestartsSlowed);
    if (restart.wait <= std::chrono::milliseconds::zero())
        return start_widget(app, notch, state).has_value();
    // A widget that keeps ending comes back hidden: should opening be what
    // ends it, the user is not caught in a widget that opens and ends.
    notch.memory().set_open(false);
    state.watch.restartDue = timings.clock->now() + restart.wait;
    // Without the watch for the pause, the next send starts one.
    if (!keep_watching(app, notch, state))
        state.watch.restartDue.reset();
    return false;
}

} // namespace mirel_desktop_lib::notch
