/*
 * Booking is refused while any task holds the screen; release clears only the matching task's
 * booking.
 */
#include "native/notch/ScreenArbiter.h"

namespace mirel::notch {

bool ScreenArbiter::book(ScreenHolder task)
{
    if (task_)
        return false;
    task_ = task;
    return true;
}

void ScreenArbiter::release(ScreenHolder task)
{
    if (task_ == task)
        task_.reset();
}

} // namespace mirel::notch
