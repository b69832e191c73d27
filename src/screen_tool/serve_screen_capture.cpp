/*
 * Answers the widget's screen-capture request: it reads the display number, captures that display,
 * and sends back one screen-capture-result message that echoes the request's id and tabId and
 * carries either the file's path or the error. A message that is not an object gets no answer, and
 * an absent id or tabId is sent back as JSON null.
 */
#include "src/screen_tool/serve_screen_capture.h"

#include "src/notch/notch.h"
#include "src/screen_tool/capture_display.h"

namespace mirel_desktop_lib::screen_tool {

namespace {

// The display asked for: a non-negative JSON integer, else the main display.
std::uint64_t requested_display(const nlohmann::json& message)
{
    // A missing key, a negative integer, or any non-integer such as a float or a string falls back
    // to display 1; for example -3 and "2" both give 1, while 2 gives 2.
    auto it = message.find("display");
    if (it == message.end())
        return 1;
    if (it->is_number_unsigned())
        return it->get<std::uint64_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return 1;
}

nlohmann::json echoed(const nlohmann::json& message, const char* key)
{
    auto it = message.find(key);
    return it == message.end() ? nlohmann::json() : *it;
}

} // namespace

void serve_screen_capture(
    const ScreenRoom& room, const shell::AppHandle& app, const nlohmann::json& message, const mirel::Clock& clock)
{
    if (!message.is_object())
        return;
    auto path = capture_display(room, app, requested_display(message), {}, clock);
    nlohmann::json answer = {
        {"type", "screen-capture-result"},
        {"id", echoed(message, "id")},
        {"tabId", echoed(message, "tabId")},
    };
    if (path)
        answer["path"] = *path;
    else
        answer["error"] = path.error();
    (void)notch::send_to_notch(app, room.notch, std::move(answer));
}

} // namespace mirel_desktop_lib::screen_tool
