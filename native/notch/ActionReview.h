#pragma once
// A change that the agent proposes and the user must review before anything
// is carried out, decoded from the "review" of an "agent-review" message
// (mirel::review::decodeActionReview). The widget keeps its expiry as
// fractional seconds since 1970, compared with the wall clock's now.

#include "common/review/action_review.h"

namespace mirel::notch {

using ActionReview = review::ActionReviewOf<double>;

} // namespace mirel::notch
