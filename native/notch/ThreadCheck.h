#pragma once
// The widget's models belong to the thread that made them (the GUI thread);
// reader threads hand their work over with a queued call. A mutator called
// from elsewhere is a bug, caught here in debug builds.

#include <cassert>
#include <thread>

namespace mirel::notch {

class ThreadCheck {
public:
    void assertOwner() const { assert(std::this_thread::get_id() == owner_); }

private:
    std::thread::id owner_ = std::this_thread::get_id();
};

} // namespace mirel::notch
