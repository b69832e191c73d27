#pragma once
// The end of a thread's owner: it joins the thread, unless the owner ends on
// that very thread (its last work held the owner's last reference), which
// cannot join itself. That thread is let go then: it touches nothing of the
// owner after its return, and ends with it.

#include <thread>

namespace mirel {

inline void joinUnlessSelf(std::thread& thread)
{
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
        return;
    }
    thread.join();
}

} // namespace mirel
