/*
 * Runs a Gmail or Calendar proposal tool from the model's arguments to Google. The arguments
 * become a Change and the user reviews it. Only after approval is the review taken back from the
 * review slot and turned into one write request. A decline, or a conversation closed during the
 * wait, clears the review slot and returns a canceled status as an ordinary result; a service
 * disabled meanwhile clears it and fails. The operation slot is held from taking the review
 * through sending, so the token check and the write cannot interleave with other work that takes
 * the same slot.
 */
#include "src/agent_tools/google/google_proposal.h"

#include "common/failure.h"
#include "src/agent_tools/approvals.h"
#include "src/agent_tools/google/google_work.h"
#include "src/agent_tools/google/reviews.h"
#include "src/agent_tools/tool_pack.h"
#include "src/connections/credential.h"
#include "src/connections/google_client.h"
#include "src/connections/google_requests.h"
#include "src/model_service/model_request.h"
#include "src/notch/access.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::agent_tools {

using mirel::fail;

namespace {

using nlohmann::json;
namespace sentences = mirel_desktop_lib::sentences;

// A decline is returned as a successful tool result, so the model learns the user declined rather
// than seeing a failure.
json canceled()
{
    return {{"status", "canceled"}, {"message", std::string(sentences::kUserDidNotApprove)}};
}

// The change as the model proposed it: "operation" required, each of the
// eight members a text when present, anything else ignored.
std::optional<Change> read_change(const json& proposed)
{
    if (!proposed.contains("operation"))
        return std::nullopt;
    Change change;
    std::pair<const char*, std::string*> members[] = {{"operation", &change.operation},
        {"item_id", &change.itemId}, {"calendar", &change.calendar}, {"title", &change.title},
        {"body", &change.body}, {"recipient", &change.recipient}, {"start", &change.start}, {"end", &change.end}};
    for (auto& [key, field] : members) {
        auto found = proposed.find(key);
        if (found == proposed.end())
            continue;
        // A member present with any other JSON type, such as a number or null, rejects the whole
        // change rather than being skipped. Absent members stay empty.
        if (!found->is_string())
            return std::nullopt;
        *field = found->get<std::string>();
    }
    return change;
}

// The one request that makes the reviewed change.
[[nodiscard]] tl::expected<connections::GoogleRequest, std::string> write_request(const ActionReview& review)
{
    const Change& change = review.change;
    // Any service other than "calendar" is handled as Gmail below, and any Gmail operation other
    // than "send" as mark_read. carry_out runs validate_change before calling this.
    if (review.service == "calendar") {
        auto calendar = connections::encode_item_id(change.calendar);
        if (!calendar)
            return fail(calendar.error());
        std::string url = calendar_events_url(*calendar);
        std::string method = "POST";
        if (change.operation == "update") {
            auto item = connections::encode_item_id(change.itemId);
            if (!item)
                return fail(item.error());
            url += "/" + *item;
            method = "PATCH";
        }
        auto request = connections::google_request(method, std::move(url));
        // sendUpdates=none asks Calendar not to email the event's guests about the change.
        request.add_query("sendUpdates", "none");
        request.json_body({{"summary", change.title}, {"description", change.body},
            {"start", {{"dateTime", change.start}}}, {"end", {{"dateTime", change.end}}}});
        return request;
    }
    if (change.operation == "send") {
        auto request = connections::google_request("POST", gmail_url("/messages/send"));
        request.json_body({{"raw", connections::build_gmail_raw_message(change)}});
        return request;
    }
    auto item = connections::encode_item_id(change.itemId);
    if (!item)
        return fail(item.error());
    auto request = connections::google_request("POST", gmail_url("/messages/" + *item + "/modify"));
    request.json_body({{"removeLabelIds", {"UNREAD"}}});
    return request;
}

// Carries out review `id` once approved, with the operation slot held
// throughout; from the taken review on, only it is trusted.
[[nodiscard]] tl::expected<void, std::string> carry_out(
    connections::Connections& connections, const mirel::Clock& clock, const std::string& id, std::stop_token stop)
{
    // Everything below runs under this hold. If acquiring fails, nothing is taken from the review
    // slot.
    auto slot = connections.operation_slot.acquire(stop);
    if (!slot)
        return fail(sentences::kKeychainOperationFailed);
    auto review = take_reviewed_change(connections, id, clock);
    if (!review)
        return fail(review.error());
    const std::string& service = review->service;
    auto access = change_access(connections, clock, service, review->change.operation, stop);
    if (!access)
        return fail(access.error());
    // The token must belong to the account shown in the review. If the connected account changed
    // while the review was open, nothing is sent.
    if (access->credential.email != review->email)
        return fail(sentences::kAccountChanged);
    if (auto valid = connections::validate_change(service, review->change); !valid)
        return fail(valid.error());
    auto client = connections::build_google_client();
    if (!client)
        return fail(client.error());
    auto request = write_request(*review);
    if (!request)
        return fail(request.error());
    request->bearer(access->token);
    auto sent = connections::send_google_request(*client, std::move(*request), stop);
    // kChangeMayHaveCompleted is appended because the request may have reached Google before the
    // error, so the change might already exist.
    if (!sent)
        return fail(sent.error() + std::string(sentences::kChangeMayHaveCompleted));
    return {};
}

} // namespace

tl::expected<nlohmann::json, std::string> run_proposal(const GoogleRoom& room, const shell::AppHandle& app,
    std::string_view service, std::string_view operation, const nlohmann::json& arguments,
    const std::optional<std::string>& conversation_id, std::stop_token stop)
{
    if (!arguments.is_object())
        return fail(sentences::kInvalidChangeParameters);
    json proposed = arguments;
    // The operation comes from the tool, not the model: any "operation" the model supplied is
    // overwritten here.
    proposed["operation"] = operation;
    if (operation == "mark_read") {
        // mark_read gets fixed title and body sentences, which replace anything the model sent, so
        // every mark_read review shows the same text.
        proposed["title"] = sentences::kMarkReadTitle;
        proposed["body"] = sentences::kMarkReadBody;
    }
    auto change = read_change(proposed);
    if (!change)
        return fail(sentences::kInvalidChangeParameters);

    auto& connections = room.connections;
    auto outcome = request_review(room, app, service, *change, conversation_id, stop);
    if (!outcome)
        return fail(outcome.error());
    auto conversation = conversation_id ? std::optional<std::string_view>(*conversation_id) : std::nullopt;
    // The conversation is checked after the decision because the wait for the user can outlast it.
    // Either failure clears the review slot before canceled is returned.
    if (!outcome->approved || !check_conversation_open(room.closed, conversation)) {
        clear_review_slot(connections);
        return canceled();
    }
    const auto& access = room.access;
    // The access flags are read again after approval, so a service turned off while the review was
    // open stops the change.
    agent_tools::AccessFlags flags{
        .screen = access.screen.load(), .gmail = access.gmail.load(), .calendar = access.calendar.load()};
    if (!agent_tools::service_tool_allowed(flags, service)) {
        clear_review_slot(connections);
        return fail(sentences::kServiceWasDisabled);
    }
    auto done = carry_out(connections, *room.approvals.clock, outcome->id, stop);
    if (!done)
        return fail(done.error());
    return json{{"status", "completed"}, {"service", service}, {"operation", operation}};
}

} // namespace mirel_desktop_lib::agent_tools
