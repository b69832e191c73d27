#include "src/screen_tool/widget_requests.h"

#include <cstdint>

#include "src/screen_tool/capture_ready.h"
#include "src/screen_tool/serve_screen_capture.h"

namespace mirel_desktop_lib::screen_tool {

void on_screen_tool_ready(CaptureReady& ready, const nlohmann::json& message)
{
    if (!message.is_object())
        return;
    auto id = message.find("id");
    if (id == message.end() || !id->is_string())
        return;
    auto display = message.find("display");
    std::uint64_t number = display != message.end() && display->is_number_unsigned() ? display->get<std::uint64_t>() : 1;
    ready.complete(id->get_ref<const std::string&>(), number);
}

void on_screen_capture(const ScreenRoom& room, const shell::AppHandle& app, const nlohmann::json& message)
{
    // A task that cannot be started is dropped: the widget's own time limit
    // reports the request as unanswered.
    // Long: it waits for the widget to step aside.
    (void)app->tasks().spawn(
        [room, app, message] { serve_screen_capture(room, app, message); }, shell::TaskRuntime::Lane::Long);
}

} // namespace mirel_desktop_lib::screen_tool
