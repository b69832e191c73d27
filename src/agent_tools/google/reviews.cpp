#include "src/agent_tools/google/reviews.h"

#include "common/crypto/random.h"
#include "common/encoding/base64.h"
#include "common/failure.h"
#include "src/agent_tools/approvals.h"
#include "src/agent_tools/google/google_work.h"
#include "src/connections/credential.h"
#include "src/connections/google_client.h"
#include "src/connections/google_requests.h"
#include "src/model_service/model_request.h"
#include "src/notch/notch.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::agent_tools {

using mirel::fail;

namespace {

using nlohmann::json;
namespace sentences = mirel_desktop_lib::sentences;

void send_review_error(const GoogleRoom& room, const shell::AppHandle& app, const std::string& id, std::string_view error)
{
    (void)notch::send_to_notch(app, room.notch,
        {{"type", "agent-review-error"}, {"id", id}, {"error", std::string(error)}});
}

// Withdraws the review when the waiting task ends without taking it out
// itself (a stop request, an exception); the cleanup runs as a task of its
// own so the unwinding caller never waits for the widget.
class ReviewGuard {
public:
    ReviewGuard(const GoogleRoom& room, shell::AppHandle app, std::string id)
        : room_(room)
        , app_(std::move(app))
        , id_(std::move(id))
    {
    }
    ReviewGuard(const ReviewGuard&) = delete;
    ReviewGuard& operator=(const ReviewGuard&) = delete;
    ~ReviewGuard()
    {
        if (armed_)
            (void)app_->tasks().spawn([room = room_, app = app_, id = id_] { discard_pending_review(room, app, id); });
    }
    // The waiter has withdrawn the review itself.
    void disarm() { armed_ = false; }

private:
    GoogleRoom room_;
    shell::AppHandle app_;
    std::string id_;
    bool armed_ = true;
};

// Takes the open review out when it is `id`'s; its reply sender goes with
// it, so a waiter still there sees the channel closed.
bool withdraw(Approvals& approvals, const std::string& id)
{
    auto held = approvals.lock.acquire({});
    if (!approvals.pending || approvals.pending->review.id != id)
        return false;
    approvals.pending.reset();
    return true;
}

// Everything that needs Google before the review can be shown: the checks,
// the account, what the change applies to, the id and the expiry. The copy
// the execution step will trust is stored in the review slot.
[[nodiscard]] tl::expected<ActionReview, std::string> prepare_review(
    connections::Connections& connections, std::string_view service, const Change& change,
    const mirel::Clock& clock, std::stop_token stop)
{
    if (auto valid = connections::validate_change(service, change); !valid)
        return fail(valid.error());

    auto slot = connections.operation_slot.acquire(stop);
    if (!slot)
        return fail(sentences::kKeychainOperationFailed);
    auto access = change_access(connections, clock, service, change.operation, stop);
    if (!access)
        return fail(access.error());

    std::string target;
    if (service == "gmail" && change.operation == "mark_read")
        target = change.itemId;
    if (service == "calendar") {
        auto calendar = connections::encode_item_id(change.calendar);
        if (!calendar)
            return fail(calendar.error());
        target = change.calendar;
        if (change.operation == "update") {
            auto client = connections::build_google_client();
            if (!client)
                return fail(client.error());
            auto item = connections::encode_item_id(change.itemId);
            if (!item)
                return fail(item.error());
            auto event = connections::send_google_request(*client,
                connections::google_request("GET", calendar_events_url(*calendar) + "/" + *item).bearer(access->token), stop);
            if (!event)
                return fail(event.error());
            // A series would change every occurrence while the user saw one.
            if (event->is_object() && event->contains("recurrence"))
                return fail(sentences::kEditSingleOccurrence);
            const json* summary = event->is_object() && event->contains("summary") ? &(*event)["summary"] : nullptr;
            target += " \xC2\xB7 ";
            if (summary && summary->is_string())
                target += summary->get<std::string>();
        }
    }

    auto bytes = mirel::tryRandomBytes(32);
    if (!bytes)
        return fail(sentences::kCouldNotCreateSecureRequest);
    ActionReview review{
        .id = mirel::base64UrlEncode(*bytes),
        .email = access->credential.email,
        .service = std::string(service),
        .target = std::move(target),
        .expires = unix_seconds(clock) + kReviewLifetimeSeconds,
        .change = change,
    };
    {
        auto held = connections.pending_review.lock.acquire(stop);
        if (!held)
            return fail(sentences::kKeychainOperationFailed);
        connections.pending_review.review = review;
    }
    return review;
}

// The decision, the channel closing, the end of the window or a stop
// request, whichever comes first; a decision ready together with the end of
// the window wins.
enum class WaitEnd { Decided, Closed, WindowOver, Stopped };

WaitEnd wait_for_decision(mirel::OneShot<bool>::Receiver& receiver, bool& value, const mirel::Clock& clock,
    mirel::Clock::Steady::time_point deadline, std::stop_token stop)
{
    using Outcome = mirel::OneShot<bool>::Receiver::Outcome;
    std::optional<bool> reply;
    switch (receiver.waitUntil(clock, deadline, reply, stop)) {
    case Outcome::Value:
        value = *reply;
        return WaitEnd::Decided;
    case Outcome::Closed:
        return WaitEnd::Closed;
    case Outcome::TimedOut:
        break;
    }
    return stop.stop_requested() ? WaitEnd::Stopped : WaitEnd::WindowOver;
}

} // namespace

std::uint64_t unix_seconds(const mirel::Clock& clock)
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock.wallNow().time_since_epoch()).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

tl::expected<ReviewOutcome, std::string> request_review(const GoogleRoom& room, const shell::AppHandle& app,
    std::string_view service, const Change& change, const std::optional<std::string>& conversation_id,
    std::stop_token stop)
{
    auto& approvals = room.approvals;
    auto& connections = room.connections;
    const mirel::Clock& clock = *approvals.clock;

    ActionReview review;
    {
        auto held = approvals.lock.acquire(stop);
        if (!held)
            return ReviewOutcome{};
        if (approvals.pending)
            return fail(sentences::kAnotherChangeWaiting);
        auto prepared = prepare_review(connections, service, change, clock, stop);
        if (!prepared)
            return fail(prepared.error());
        review = std::move(*prepared);
    }

    ReviewOutcome outcome{.approved = false, .id = review.id};
    auto [sender, receiver] = mirel::OneShot<bool>::make();
    json message;
    {
        // Another proposal may have been raised while the lock was free;
        // the first to get here is shown, the other is not approved.
        auto held = approvals.lock.acquire(stop);
        if (!held || approvals.pending)
            return outcome;
        auto conversation = conversation_id ? std::optional<std::string_view>(*conversation_id) : std::nullopt;
        if (!check_conversation_open(room.closed, conversation))
            return outcome;
        message = {{"type", "agent-review"}, {"review", mirel::review::actionReviewJson(review)},
            {"conversationId", conversation_id ? json(*conversation_id) : json(nullptr)}};
        approvals.pending = PendingReview{review, std::move(sender)};
    }
    ReviewGuard guard(room, app, review.id);

    // The window counts from the send; taken before it, so that a decision
    // racing the send is never measured against a later start.
    auto deadline = clock.now() + kDecisionWindow;
    if (!notch::send_to_notch(app, room.notch, std::move(message))) {
        // Never shown, so nothing to dismiss.
        withdraw(approvals, review.id);
        guard.disarm();
        return outcome;
    }

    bool value = false;
    auto end = wait_for_decision(receiver, value, clock, deadline, stop);
    if (end == WaitEnd::Stopped)
        return outcome;
    withdraw(approvals, review.id);
    dismiss_review(room, app, review.id);
    guard.disarm();
    outcome.approved = end == WaitEnd::Decided && value;
    return outcome;
}

void apply_review_decision(const GoogleRoom& room, const shell::AppHandle& app, const std::string& id, bool approve)
{
    auto& approvals = room.approvals;
    std::optional<PendingReview> taken;
    {
        auto held = approvals.lock.acquire({});
        if (approvals.pending && approvals.pending->review.id == id) {
            taken = std::move(approvals.pending);
            approvals.pending.reset();
        }
    }
    if (!taken) {
        send_review_error(room, app, id, sentences::kRequestNoLongerPending);
        return;
    }
    bool in_time = unix_seconds(*approvals.clock) < taken->review.expires;
    bool delivered = taken->reply.send(approve && in_time);
    dismiss_review(room, app, id);
    if (!in_time)
        send_review_error(room, app, id, sentences::kRequestExpired);
    else if (!delivered)
        send_review_error(room, app, id, sentences::kRequestNoLongerActive);
}

void handle_review_decision(const GoogleRoom& room, const shell::AppHandle& app, const nlohmann::json& message)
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
        [room, app, id = id->get<std::string>(), approve = approve->get<bool>()] {
            apply_review_decision(room, app, id, approve);
        });
}

void dismiss_review(const GoogleRoom& room, const shell::AppHandle& app, const std::string& id)
{
    (void)notch::send_to_notch(app, room.notch, {{"type", "agent-review-dismiss"}, {"id", id}});
}

void discard_pending_review(const GoogleRoom& room, const shell::AppHandle& app, const std::string& id)
{
    if (withdraw(room.approvals, id))
        dismiss_review(room, app, id);
}

tl::expected<ActionReview, std::string> take_reviewed_change(
    connections::Connections& connections, std::string_view id, const mirel::Clock& clock)
{
    auto held = connections.pending_review.lock.acquire({});
    auto& slot = connections.pending_review.review;
    if (!slot || slot->id != id || unix_seconds(clock) >= slot->expires)
        return fail(sentences::kReviewExpired);
    ActionReview review = std::move(*slot);
    slot.reset();
    return review;
}

void clear_review_slot(connections::Connections& connections)
{
    auto held = connections.pending_review.lock.acquire({});
    connections.pending_review.review.reset();
}

} // namespace mirel_desktop_lib::agent_tools
