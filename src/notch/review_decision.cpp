#include "src/notch/request_tasks.h"

namespace mirel_desktop_lib::notch {

void handle_review_decision(const mirel::shell::AppHandle& app, const nlohmann::json& message)
{
    if (!message.is_object())
        return;
    auto id = message.find("id");
    auto approve = message.find("approve");
    if (id == message.end() || !id->is_string() || approve == message.end() || !approve->is_boolean())
        return;
    // A task that cannot be started is dropped: the widget's own time limit
    // reports the review as unanswered.
    (void)app->tasks().spawn(
        [app, id = id->get<std::string>(), approve = approve->get<bool>()] { apply_review_decision(app, id, approve); });
}

} // namespace mirel_desktop_lib::notch
