#pragma once
// A proposed change as the user is shown it and as the execution step
// trusts it: which account, which service, exactly which change, what it
// applies to, and until when an approval counts. The desktop keeps the end
// of that lifetime in whole Unix seconds.

#include <cstdint>

#include "common/review/action_review.h"

namespace mirel_desktop_lib::agent_tools {

using Change = mirel::review::Change;
using ActionReview = mirel::review::ActionReviewOf<std::uint64_t>;

} // namespace mirel_desktop_lib::agent_tools
