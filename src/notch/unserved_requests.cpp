// The screen tool and the review of proposed changes have not
// landed yet; until they do, these requests are accepted and left unanswered
// (the widget times them out). Each module replaces its function here.

#include "src/notch/request_tasks.h"

namespace mirel_desktop_lib::notch {

void serve_screen_capture(const mirel::shell::AppHandle&, const nlohmann::json&) {}
void apply_review_decision(const mirel::shell::AppHandle&, const std::string&, bool) {}

} // namespace mirel_desktop_lib::notch
