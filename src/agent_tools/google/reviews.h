#pragma once
// The user's review of a change the agent proposes. `request_review` checks
// the change, fixes what it applies to and for which account, stores a copy
// in the Google connections' review slot, shows it in the widget and waits
// for the decision; the widget's decision reaches `apply_review_decision`
// through the handler the channel is given at start-up.
// Only an approval that arrives in time lets the executor carry the change
// out, and then only the stored copy.
//
// Locks, always in this order: `Approvals`, the Google operation slot, the
// review slot. Messages to the widget are sent with none of them held.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "common/time/clock.h"
#include "src/agent_tools/action_review.h"
#include "src/connections/connections.h"
#include "src/agent_tools/google/google_room.h"
#include "src/shell/app.h"

namespace mirel_desktop_lib::agent_tools {

using agent_tools::ActionReview;
using agent_tools::Change;

// The widget may decide until this long after the review was sent: ten
// seconds before the review itself expires.
inline constexpr std::chrono::seconds kDecisionWindow{290};
// How long after its preparation a review expires.
inline constexpr std::uint64_t kReviewLifetimeSeconds = 300;

struct ReviewOutcome {
    bool approved = false;
    std::string id;
};

// A failure text means nothing was shown to the user. Not approved covers a
// refusal, the end of the decision window and every failure after the
// review was raised. A stop request ends the wait as if the waiting task
// were dropped: the review is withdrawn from the widget.
[[nodiscard]] tl::expected<ReviewOutcome, std::string> request_review(const GoogleRoom& room, const shell::AppHandle& app,
    std::string_view service, const Change& change, const std::optional<std::string>& conversation_id,
    std::stop_token stop = {});

// The widget's decision on review `id`.
void apply_review_decision(const GoogleRoom& room, const shell::AppHandle& app, const std::string& id, bool approve);

// The channel's handler of the widget's "agent-review-decision": a decision
// with a text "id" and a boolean "approve" is applied on a task of its own,
// so the channel's reader keeps reading; any other is dropped. Never relayed
// to the page either way.
void handle_review_decision(const GoogleRoom& room, const shell::AppHandle& app, const nlohmann::json& message);

// Tells the widget to close review `id`; a failed send is ignored.
void dismiss_review(const GoogleRoom& room, const shell::AppHandle& app, const std::string& id);

// Withdraws review `id` when it is still open (its waiter will see the
// channel closed) and dismisses it.
void discard_pending_review(const GoogleRoom& room, const shell::AppHandle& app, const std::string& id);

// The reviewed copy of `id`, leaving the slot empty, or "This review
// expired. Review the change again before confirming." when the slot holds
// another review, none, or one whose time is up on `clock`.
[[nodiscard]] tl::expected<ActionReview, std::string> take_reviewed_change(
    connections::Connections& connections, std::string_view id, const mirel::Clock& clock);

void clear_review_slot(connections::Connections& connections);

// Whole Unix seconds on `clock`; 0 before 1970.
std::uint64_t unix_seconds(const mirel::Clock& clock);

} // namespace mirel_desktop_lib::agent_tools
