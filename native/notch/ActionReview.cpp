/*
 * Turns a JSON object into an ActionReview, or nothing if the object is incomplete. It needs the
 * text fields id, email, service and target, a numeric expires, and a "change" object with six
 * text fields. If any of these is absent, the result is nothing.
 */
#include "native/notch/ActionReview.h"

#include "native/notch/MessageFields.h"

namespace mirel::notch {

namespace {

// Leaves `into` untouched and returns false when textField yields nothing, so decode can chain
// calls with || and stop at the first missing field.
bool readText(const nlohmann::json& object, const char* key, std::string& into)
{
    auto value = textField(object, key);
    if (!value)
        return false;
    into = std::move(*value);
    return true;
}

} // namespace

std::optional<ActionReview> ActionReview::decode(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    ActionReview review;
    auto expires = numberField(value, "expires");
    const auto* change = member(value, "change");
    if (!readText(value, "id", review.id) || !readText(value, "email", review.email)
        || !readText(value, "service", review.service) || !readText(value, "target", review.target) || !expires
        || !change || !change->is_object())
        return std::nullopt;
    review.expires = *expires;
    auto& c = review.change;
    if (!readText(*change, "operation", c.operation) || !readText(*change, "title", c.title)
        || !readText(*change, "body", c.body) || !readText(*change, "recipient", c.recipient)
        || !readText(*change, "start", c.start) || !readText(*change, "end", c.end))
        return std::nullopt;
    // An id that is present but empty is still rejected. Other text fields may be empty.
    if (review.id.empty())
        return std::nullopt;
    return review;
}

} // namespace mirel::notch
