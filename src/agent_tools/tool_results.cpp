/*
 * Turns tool outcomes into the JSON the model reads and decides where each call goes. Results are
 * serialised compactly and cut by characters when too long. route_tool_call checks two fixed names
 * before it consults the service switches. check_capture_call runs its refusals in a fixed order,
 * so the first failing check supplies the error.
 */
#include "src/agent_tools/tool_results.h"

#include "common/json/json_lines.h"
#include "common/text/utf8.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::agent_tools {

using nlohmann::json;

std::string tool_result_text(const json& result)
{
    std::string text = mirel::toCompactJson(result);
    // Exactly 24,000 bytes still passes unwrapped. The limit counts bytes, while the cut below
    // counts characters.
    if (text.size() <= kMaxToolResultBytes)
        return text;
    // content is a string holding a cut prefix of the serialised text, not a parsed part of the
    // result.
    json wrapped{
        {"content", std::string(mirel::firstScalarValues(text, kTruncatedResultCharacters))},
        {"note", sentences::kResultTruncatedNote},
        {"truncated", true},
    };
    return mirel::toCompactJson(wrapped);
}

json tool_message(std::string_view id, std::string_view result_text)
{
    return json{{"role", "tool"}, {"tool_call_id", id}, {"content", result_text}};
}

json error_result(std::string_view text)
{
    return json{{"error", text}};
}

json captured_result()
{
    return json{{"status", "captured"}, {"message", sentences::kScreenshotCaptured}};
}

ToolRoute route_tool_call(std::string_view name, const AccessFlags& access)
{
    if (name == "capture_screen")
        return ToolRoute::CaptureScreen;
    if (name == "calculate")
        return ToolRoute::Calculate;
    // Any other name passes only if the switch for its service prefix is on right now.
    // capture_screen and calculate never look at the switches.
    if (service_tool_allowed(access, service_prefix(name)))
        return ToolRoute::Google;
    return ToolRoute::Disabled;
}

tl::expected<void, std::string> check_capture_call(
    const ToolDefinitions& tools, const json& arguments, bool screenshot_requested, std::size_t image_count)
{
    auto fail = [](std::string_view sentence) { return tl::make_unexpected(std::string(sentence)); };
    if (!offers_tool(tools, "capture_screen"))
        return fail(sentences::kScreenNotAvailable);
    if (!arguments.is_object() || !arguments.empty())
        return fail(sentences::kCaptureTakesNoArguments);
    if (screenshot_requested)
        return fail(sentences::kScreenshotAlreadyRequested);
    if (image_count >= kMaxImagesPerMessage)
        return fail(sentences::kFourImagesAlready);
    return {};
}

} // namespace mirel_desktop_lib::agent_tools
