#pragma once
// The review of a proposed Gmail or Calendar change as it travels from
// mirel-desktop, which prepares it, to mirel-notch, which shows it and sends
// the user's decision back: the "review" of an "agent-review" message.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace mirel::review {

// A change as the model proposed it. Every member it left out is the empty
// text; the desktop's checks decide what each operation needs.
struct Change {
    // "mark_read" or "send" for Gmail, "create" or "update" for Calendar.
    std::string operation;
    // Gmail message id (mark_read) or Calendar event id (update).
    std::string itemId;
    std::string calendar;
    // Mail subject or event summary.
    std::string title;
    // Mail text or event description.
    std::string body;
    std::string recipient;
    // RFC 3339 date-times with an offset.
    std::string start;
    std::string end;

    bool operator==(const Change&) const = default;
};

// `Seconds` is how a program keeps the end of the review's lifetime: the
// desktop counts whole Unix seconds, the widget compares with a fractional
// now and takes any JSON number.
template <typename Seconds>
struct ActionReviewOf {
    // 43 base64url characters of 32 random bytes; names the review in every
    // message between the programs.
    std::string id;
    // The account stored with the service's credential when it was prepared.
    std::string email;
    // "gmail" or "calendar".
    std::string service;
    // The message id (mark_read), the calendar id (create), calendar and the
    // event's current title (update), nothing (send).
    std::string target;
    // Seconds since 1970 after which an approval no longer counts.
    Seconds expires{};
    Change change;

    bool operator==(const ActionReviewOf&) const = default;
};

// The eight members of the change, each a text, the empty ones too.
nlohmann::json changeJson(const Change& change);

template <typename Seconds>
nlohmann::json actionReviewJson(const ActionReviewOf<Seconds>& review)
{
    return {{"id", review.id}, {"email", review.email}, {"service", review.service},
        {"change", changeJson(review.change)}, {"target", review.target}, {"expires", review.expires}};
}

// Every key of the review and of its change is required with its type (any
// JSON number for "expires"), except the change's "item_id" and "calendar",
// which the widget does not show: they are read when they are texts. Other
// keys are ignored. None for anything else, and for an empty id.
std::optional<ActionReviewOf<double>> decodeActionReview(const nlohmann::json& value);

} // namespace mirel::review
