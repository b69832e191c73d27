#pragma once
// The one proposed change waiting for the user's review, in the whole
// application: at most one review is open at any time.

#include <optional>
#include <string_view>

#include "common/async/fifo_lock.h"
#include "common/async/one_shot.h"
#include "common/time/clock.h"
#include "src/agent_tools/action_review.h"

namespace mirel_desktop_lib::agent_tools {

// An open review and the way back to the task that waits for its decision.
struct PendingReview {
    agent_tools::ActionReview review;
    mirel::OneShot<bool>::Sender reply;
};

struct Approvals {
    // Taken before the Google operation slot and the review slot, never
    // after them.
    mirel::FifoLock lock;
    std::optional<PendingReview> pending;

    // The clock of the review's expiry and of the wait for a decision (and
    // of the token checks of the Google tools); tests move their own.
    const mirel::Clock* clock = &mirel::SystemClock::shared();
};

} // namespace mirel_desktop_lib::agent_tools
