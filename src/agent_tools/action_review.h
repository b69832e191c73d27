#pragma once
// A proposed change as the user is shown it and as the execution step
// trusts it: which account, which service, exactly which change, what it
// applies to, and until when an approval counts.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "src/agent_tools/change.h"

namespace mirel_desktop_lib::agent_tools {

struct ActionReview {
    // 43 base64url characters of 32 random bytes; names the review in every
    // message to and from the widget.
    std::string id;
    // The account stored with the service's credential when it was prepared.
    std::string email;
    // "gmail" or "calendar".
    std::string service;
    Change change;
    // The message id (mark_read), the calendar id (create), calendar and the
    // event's current title (update), nothing (send).
    std::string target;
    // Unix seconds after which an approval no longer counts.
    std::uint64_t expires = 0;
};

// The eight members of the change, each a text, the empty ones too.
inline nlohmann::json change_json(const Change& change)
{
    return {{"operation", change.operation}, {"item_id", change.item_id}, {"calendar", change.calendar},
        {"title", change.title}, {"body", change.body}, {"recipient", change.recipient}, {"start", change.start},
        {"end", change.end}};
}

inline nlohmann::json action_review_json(const ActionReview& review)
{
    return {{"id", review.id}, {"email", review.email}, {"service", review.service},
        {"change", change_json(review.change)}, {"target", review.target}, {"expires", review.expires}};
}

} // namespace mirel_desktop_lib::agent_tools
