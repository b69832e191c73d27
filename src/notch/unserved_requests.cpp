// The review of proposed changes has not landed yet; until it does, its
// requests are accepted and left unanswered (the widget times them out). The
// review module replaces its function here.

#include "src/notch/request_tasks.h"

#include "src/agent_tools/google/reviews.h"

namespace mirel_desktop_lib::notch {

void apply_review_decision(const mirel::shell::AppHandle& app, const std::string& id, bool approve)
{
    agent_tools::apply_review_decision(app, id, approve);
}

} // namespace mirel_desktop_lib::notch
