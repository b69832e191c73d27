/*
 * Runs one chat turn as a loop of model rounds. The model is checked and the turn state is
 * prepared once. Each round then sends the whole transcript and either returns the answer's text
 * or runs each requested tool and goes round again. run_call routes each call using the access
 * switches as they read at that moment, and run_capture_call keeps the screenshot limits in the
 * shared TurnState. Any failure ends the turn, with one sentence as the error.
 */
#include "src/agent_tools/tool_loop.h"

#include "common/json/json_lines.h"
#include "src/agent_tools/model_round.h"
#include "src/agent_tools/tool_arguments.h"
#include "src/agent_tools/tool_results.h"
#include "src/agent_tools/turn_preparation.h"
#include "src/calculator/calculate_tool.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::agent_tools {

namespace {

using nlohmann::json;
using Reply = tl::expected<std::string, std::string>;

json run_capture_call(const ToolCall& call, const ToolLoopInput& input, const ToolLoopPeers& peers, TurnState& turn)
{
    // A refusal from check_capture_call becomes a tool result rather than a turn failure; the
    // tests show refusals for a tool not offered, arguments given, a screenshot already requested
    // this turn and four images already held.
    if (auto allowed = check_capture_call(input.tools, call.arguments, turn.screenshot_requested, turn.images.size());
        !allowed)
        return error_result(allowed.error());
    // Set before the capture runs, so a failed capture is not retried either.
    turn.screenshot_requested = true;
    auto capture = peers.capture_screen();
    if (!capture)
        return error_result(capture.error());
    // The image joins the turn's images, so every later request in this turn carries it.
    turn.images.push_back(std::move(*capture));
    return captured_result();
}

json run_call(const ToolCall& call, const ToolLoopInput& input, const ToolLoopPeers& peers, TurnState& turn)
{
    // The route is worked out again for each call from peers.access(), so a switch changed
    // mid-turn affects the next call; the Disabled route falls through to the disabled-service
    // result below.
    switch (route_tool_call(call.name, peers.access())) {
    case ToolRoute::CaptureScreen:
        return run_capture_call(call, input, peers, turn);
    case ToolRoute::Calculate:
        if (auto checked = check_tool_arguments(input.tools, call.name, call.arguments); !checked)
            return error_result(checked.error());
        return calculator::run_calculate(call.arguments);
    case ToolRoute::Google: {
        auto result = peers.google_tool(call, input.tools);
        return result ? std::move(*result) : error_result(result.error());
    }
    case ToolRoute::Disabled:
        break;
    }
    return error_result(sentences::kServiceDisabled);
}

} // namespace

Reply run_tool_loop(const ToolLoopInput& input, const ToolLoopPeers& peers)
{
    if (auto supported = check_chat_model(input.model); !supported)
        return tl::make_unexpected(supported.error());
    TurnState turn = prepare_turn(input, peers);

    // round counts the requests already sent; check_round_limit refuses before a request is built,
    // which caps a turn at nine requests in the tests.
    for (int round = 0;; ++round) {
        if (auto more = check_round_limit(round); !more)
            return tl::make_unexpected(more.error());
        if (auto open = peers.check_conversation_open(); !open)
            return tl::make_unexpected(open.error());

        json request = chat_request(ChatRound{
            .conversation_id = input.conversation_id,
            .model = input.model,
            .messages_json = mirel::toCompactJson(turn.transcript),
            .tools_json = turn.tools_json,
            .images = turn.images,
            .media_message_index = turn.media_message_index,
        });
        auto result = peers.model_request(request);
        if (!result)
            return tl::make_unexpected(result.error());
        // The tab may have closed while the model worked: its answer is dropped.
        if (auto open = peers.check_conversation_open(); !open)
            return tl::make_unexpected(open.error());
        // Reported for every answer, also one that fails the checks below.
        if (auto usage = context_usage_payload(*result, input.conversation_id, input.model))
            peers.emit_context_usage(*usage);

        auto message = assistant_message(*result);
        if (!message)
            return tl::make_unexpected(message.error());
        auto calls = parse_tool_calls(**message);
        if (!calls)
            return tl::make_unexpected(calls.error());
        if (calls->empty())
            return reply_text(**message);

        // The running total across rounds is checked before any call of this answer runs, so a
        // batch that would pass the limit runs none of its calls; five calls then four ends on the
        // second answer.
        auto total = accept_tool_calls(turn.tool_call_total, calls->size());
        if (!total)
            return tl::make_unexpected(total.error());
        turn.tool_call_total = *total;
        // Kept as the model sent it, so the next round shows it its own calls.
        turn.transcript.push_back(**message);
        for (const ToolCall& call : *calls) {
            // Checked before every call, so a tab closed in the middle of a batch stops the turn
            // before the next tool runs.
            if (auto open = peers.check_conversation_open(); !open)
                return tl::make_unexpected(open.error());
            json tool_result = run_call(call, input, peers, turn);
            // Every call, failed or not, gets one tool message keyed by its id, so the next round
            // answers each call the model made, in order.
            turn.transcript.push_back(tool_message(call.id, tool_result_text(tool_result)));
        }
    }
}

} // namespace mirel_desktop_lib::agent_tools
