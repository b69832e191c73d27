#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "src/agent_tools/model_round.h"
#include "src/agent_tools/tool_arguments.h"
#include "src/agent_tools/tool_calls.h"
#include "src/agent_tools/tool_pack.h"
#include "src/agent_tools/tool_results.h"

// A model answer is whatever the model wrote: reading its message, its tool
// calls and their arguments must end in calls or a sentence, and every
// accepted call must survive the argument check and the result wrapping.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace mirel_desktop_lib::agent_tools;
    std::string text(reinterpret_cast<const char*>(data), size);
    nlohmann::json result = nlohmann::json::parse(text, nullptr, false);
    if (result.is_discarded()) {
        // Not JSON as a whole: feed the text in as one call's arguments.
        result = nlohmann::json{{"message",
            {{"role", "assistant"},
                {"tool_calls", {{{"id", "a"}, {"type", "function"}, {"function", {{"name", "calculate"}, {"arguments", text}}}}}}}}};
    }
    (void)context_usage_payload(result, std::string("c"), "m");
    auto message = assistant_message(result);
    if (!message)
        return 0;
    auto calls = parse_tool_calls(**message);
    if (!calls) {
        if (calls.error().empty())
            std::abort();
        return 0;
    }
    if (calls->size() > kMaxToolCalls)
        std::abort();
    if (calls->empty()) {
        (void)reply_text(**message);
        return 0;
    }
    ToolDefinitions tools = build_tool_pack(ToolPackInputs{.access = {.screen = true}, .screen_recording_granted = true});
    for (const ToolCall& call : *calls) {
        if (!call.arguments.is_object() || call.id.empty() || call.id.size() > kMaxToolCallIdBytes)
            std::abort();
        auto checked = check_tool_arguments(tools, call.name, call.arguments);
        std::string resultText = tool_result_text(checked ? call.arguments : error_result(checked.error()));
        if (resultText.size() > kMaxToolResultBytes * 2)
            std::abort();
        (void)tool_message(call.id, resultText);
        (void)check_capture_call(tools, call.arguments, false, 0);
    }
    return 0;
}
