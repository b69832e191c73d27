#pragma once
// A change that the agent proposes and the user must review before anything
// is carried out, decoded from the "review" of an "agent-review" message.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace mirel::notch {

struct ActionReview {
    struct Change {
        std::string operation; // "send", "mark_read", or a calendar change
        std::string title;
        std::string body;
        std::string recipient;
        std::string start;
        std::string end;

        bool operator==(const Change&) const = default;
    };

    std::string id;
    std::string email;
    std::string service; // "gmail", otherwise a calendar change
    std::string target;
    double expires = 0; // seconds since 1970
    Change change;

    bool operator==(const ActionReview&) const = default;

    // Every key of the review and of its change is required with its type
    // (a JSON integer serves for "expires"); other keys are ignored. None
    // for anything else, and for an empty id.
    static std::optional<ActionReview> decode(const nlohmann::json& value);
};

} // namespace mirel::notch
