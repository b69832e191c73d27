/*
 * Builds the system message and transcript of a chat turn from the conversation, the offered tool
 * definitions and a given time, and appends notes to messages. system_text joins the caller's
 * system messages, then adds fixed texts chosen by which tools are offered. build_transcript puts
 * that text first and the non-system messages after it, in their order. The note helpers change a
 * JSON message in place and do nothing when its shape is not the expected one.
 */
#include "src/agent_tools/system_prompt.h"

#include "common/time/rfc3339.h"
#include "src/agent_tools/system_prompt_texts.h"

namespace mirel_desktop_lib::agent_tools {

namespace {

using nlohmann::json;

// True when any tool name begins with the nine bytes calendar_. The bare name calendar does not
// count, and a tool whose name cannot be read counts as the empty name.
bool offers_calendar_tool(const ToolDefinitions& tools)
{
    for (const json& tool : tools) {
        std::string_view name = tool_name(tool).value_or("");
        if (name.size() >= 9 && name.substr(0, 9) == "calendar_")
            return true;
    }
    return false;
}

} // namespace

std::string system_text(
    const std::vector<Message>& messages, const ToolDefinitions& tools, std::chrono::system_clock::time_point now)
{
    std::string text;
    // The separator goes before every system message but the first. Two empty system contents
    // therefore give exactly one blank line.
    bool first = true;
    for (const Message& message : messages) {
        if (message.role != "system")
            continue;
        if (!first)
            text += "\n\n";
        text += message.content;
        first = false;
    }
    // kIdentityText begins with its own blank line, so it is appended with no separator.
    text += kIdentityText;
    // Without tools the time is never written, so the text does not depend on now.
    if (tools.empty())
        return text;
    text += "\n\n";
    text += kToolGuidanceText;
    // The guidance text ends on the time label, so the timestamp and a full stop finish its
    // sentence.
    text += mirel::formatRfc3339Utc(now);
    text += ".";
    // The workflow text needs both tools offered.
    if (offers_tool(tools, "gmail_search") && offers_tool(tools, "gmail_read"))
        text += kGmailWorkflowText;
    if (offers_calendar_tool(tools))
        text += kCalendarPresentationText;
    text += kToolAccessText;
    return text;
}

json build_transcript(
    const std::vector<Message>& messages, const ToolDefinitions& tools, std::chrono::system_clock::time_point now)
{
    json transcript = json::array();
    transcript.push_back(json{{"role", "system"}, {"content", system_text(messages, tools, now)}});
    for (const Message& message : messages) {
        if (message.role != "system")
            transcript.push_back(json{{"role", message.role}, {"content", message.content}});
    }
    return transcript;
}

std::string capture_failed_note(std::string_view failure)
{
    std::string note(kCaptureFailedNotePrefix);
    note += failure;
    note += kCaptureFailedNoteSuffix;
    return note;
}

void append_to_content(json& message, std::string_view note)
{
    if (!message.is_object())
        return;
    std::string content;
    // A missing or non-text content starts from empty, so a numeric content is replaced by the
    // note rather than kept.
    if (auto found = message.find("content"); found != message.end() && found->is_string())
        content = found->get<std::string>();
    content += note;
    message["content"] = std::move(content);
}

void add_no_image_note(json& transcript)
{
    if (!transcript.is_array() || transcript.empty())
        return;
    json& first = transcript.front();
    // value() with a null default keeps a missing role from throwing. Only a first entry whose
    // role is system gets the note.
    if (first.is_object() && first.value("role", json()) == "system")
        append_to_content(first, kNoImageNote);
}

} // namespace mirel_desktop_lib::agent_tools
