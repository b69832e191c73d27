/*
 * Waits, with a PulseAudio threaded mainloop's lock held, until a condition holds, a time limit
 * passes or a stop is requested. Each turn checks the condition, then arms one timer that signals
 * the loop after 100 ms or the time left, whichever is shorter. It then sleeps in
 * pa_threaded_mainloop_wait, which gives up the lock while asleep. The one timer is re-armed on
 * every turn and freed before returning.
 */
#include "native/notch/voice/SoundServerWait.h"

#include <algorithm>

#include <pulse/timeval.h>

namespace mirel::notch {

namespace {

using namespace std::chrono_literals;

constexpr auto kStopCheck = 100ms;

} // namespace

bool waitForServer(pa_threaded_mainloop* loop, const std::function<bool()>& done, std::stop_token stop,
    std::chrono::milliseconds limit)
{
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    auto deadline = std::chrono::steady_clock::now() + limit;
    // Wakes the wait at least every kStopCheck, so the limit and the stop
    // are seen even when the server says nothing.
    pa_time_event* wake = nullptr;
    bool ok = false;
    for (;;) {
        // The condition is checked before the deadline, so work finished just as the limit runs
        // out still counts as success.
        if (done()) {
            ok = true;
            break;
        }
        auto left = deadline - std::chrono::steady_clock::now();
        if (stop.stop_requested() || left <= 0s)
            break;
        // With 250 ms left the wait is 100 ms; with 40 ms left it is 40 ms, so the last wake lands
        // on the deadline.
        auto wait = std::chrono::duration_cast<std::chrono::microseconds>(std::min<std::chrono::steady_clock::duration>(left, kStopCheck));
        timeval when{};
        pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(wait.count()));
        if (wake) {
            api->time_restart(wake, &when);
        } else {
            wake = api->time_new(
                api, &when,
                [](pa_mainloop_api*, pa_time_event*, const timeval*, void* waiting) {
                    // The user data is the loop itself. Signalling it wakes the
                    // pa_threaded_mainloop_wait below even when the server sent nothing.
                    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(waiting), 0);
                },
                loop);
        }
        // Returns after the timer's signal or any other signal on this loop, such as a server
        // callback; the next turn then checks the condition again.
        pa_threaded_mainloop_wait(loop);
    }
    if (wake)
        api->time_free(wake);
    return ok;
}

} // namespace mirel::notch
