// The review of proposed changes has not landed yet; until it does, its
// requests are accepted and left unanswered (the widget times them out). The
// review module replaces its function here.

#include "src/notch/request_tasks.h"

namespace mirel_desktop_lib::notch {

void apply_review_decision(const mirel::shell::AppHandle&, const std::string&, bool) {}

} // namespace mirel_desktop_lib::notch
