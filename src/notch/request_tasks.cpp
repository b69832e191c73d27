#include "src/notch/request_tasks.h"

#include "src/local_audio/local_audio.h"
#include "src/screen_tool/serve_screen_capture.h"

namespace mirel_desktop_lib::notch {

// A task that cannot be started is dropped: the widget's own time limits
// report the request as unanswered.

void spawn_screen_capture_task(const mirel::shell::AppHandle& app, nlohmann::json message)
{
    (void)app->tasks().spawn([app, message = std::move(message)] { screen_tool::serve_screen_capture(app, message); });
}

void spawn_voice_api_task(const mirel::shell::AppHandle& app, nlohmann::json message)
{
    (void)app->tasks().spawn([app, message = std::move(message)] { local_audio::serve_local_audio(app, message); });
}

void spawn_review_decision_task(const mirel::shell::AppHandle& app, std::string id, bool approve)
{
    (void)app->tasks().spawn([app, id = std::move(id), approve] { apply_review_decision(app, id, approve); });
}

} // namespace mirel_desktop_lib::notch
