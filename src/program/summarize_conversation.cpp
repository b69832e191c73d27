/*
 * Turns a chat tab's older turns into notes with one chat request. summarize_conversation checks
 * that the tab is open and the arguments are within limits, sends summary_request through
 * run_model_request, checks the tab again and then takes the notes out with summary_text. Every
 * failure comes back as an error answer through fail.
 */
#include "src/program/summarize_conversation.h"

#include "common/failure.h"
#include "common/json/json_lines.h"
#include "common/text/utf8.h"
#include "src/agent_tools/omni_model.h"
#include "src/model_service/model_request.h"
#include "src/sentences.h"
#include "src/shell/app.h"

namespace mirel_desktop_lib {

using mirel::fail;

namespace {

namespace text = mirel_desktop_lib::sentences;
using nlohmann::json;

} // namespace

json summary_request(std::string_view model, std::string_view conversationId, std::string_view source, std::uint64_t budget)
{
    // Integer division sets the word limit: a budget of 320 or 327 gives 40 words, 2400 gives 300.
    json messages = json::array({
        {{"role", "system"}, {"content", text::summary_prompt(budget / 8)}},
        {{"role", "user"}, {"content", source}},
    });
    // The conversation id fills both id fields, and the messages go as one compact JSON string,
    // not as a nested array.
    return {
        {"action", "chat"},
        {"model", model},
        {"conversationID", conversationId},
        {"audioRequestID", conversationId},
        {"messagesJSON", mirel::toCompactJson(messages)},
    };
}

tl::expected<std::string, std::string> summary_text(const json& result)
{
    const json* value = &result;
    // An object yields its "text" member, or nothing when that is missing; any other result is
    // tested as it is, so a bare string passes and a number, array or null fails.
    if (result.is_object()) {
        auto it = result.find("text");
        value = it == result.end() ? nullptr : &*it;
    }
    // Empty text and text made only of white space both count as no summary.
    if (!value || !value->is_string() || mirel::isBlank(value->get_ref<const std::string&>()))
        return fail(text::kNoSummary);
    // Returned exactly as the model wrote it: the page decides on trimming.
    return value->get<std::string>();
}

shell::Answer summarize_conversation(
    const ModelService& service, const shell::CommandCall& call, const shell::Arguments& args)
{
    const std::string& model = args.string("model");
    const std::string& conversationId = args.string("conversationId");
    const std::string& source = args.string("source");
    std::uint64_t budget = args.unsigned_integer("budget");

    // A closed tab is told so before anything about its arguments.
    if (auto open = check_conversation_open(service.closed, conversationId); !open)
        return fail(open.error());
    // The model must match exactly, case included; the source limit counts bytes, not characters;
    // the budget bounds are inclusive.
    if (model != agent_tools::kOmniModel || source.size() > kMaxSummarySourceBytes || budget < kMinSummaryBudget
        || budget > kMaxSummaryBudget)
        return fail(text::kInvalidSummaryRequest);

    auto result = run_model_request(service, call.app, summary_request(model, conversationId, source, budget));
    // Errors from the request, such as the cancel message when the tab closes, are passed on
    // unchanged.
    if (!result)
        return fail(result.error());
    // The tab may have been closed while the model worked: its notes are dropped.
    if (auto open = check_conversation_open(service.closed, conversationId); !open)
        return fail(open.error());
    auto notes = summary_text(*result);
    if (!notes)
        return fail(notes.error());
    // The notes go back to the page as a JSON string.
    return json(std::move(*notes));
}

} // namespace mirel_desktop_lib
