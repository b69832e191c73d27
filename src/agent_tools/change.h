#pragma once
// A Gmail or Calendar change the model proposed, as read from its tool
// arguments. Every field the model left out is the empty text; the checks
// before the review and before sending decide what each operation needs.

#include <string>

namespace mirel_desktop_lib::agent_tools {

struct Change {
    // "mark_read" or "send" for Gmail, "create" or "update" for Calendar.
    std::string operation;
    // Gmail message id (mark_read) or Calendar event id (update).
    std::string item_id;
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

} // namespace mirel_desktop_lib::agent_tools
