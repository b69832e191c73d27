/*
 * Writes a review's change as JSON and reads a whole review back from JSON. Every text member goes
 * through readText, which fills its target only when the key holds a JSON string.
 * decodeActionReview checks the outer object first, then the change, then the id, and returns none
 * at the first failure.
 */
#include "common/review/action_review.h"

namespace mirel::review {

namespace {

// A member of another JSON type counts as missing.
bool readText(const nlohmann::json& object, const char* key, std::string& into)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return false;
    // On failure `into` is left as it was, so the optional members keep their empty default.
    into = found->get<std::string>();
    return true;
}

} // namespace

nlohmann::json changeJson(const Change& change)
{
    return {{"operation", change.operation}, {"item_id", change.itemId}, {"calendar", change.calendar},
        {"title", change.title}, {"body", change.body}, {"recipient", change.recipient}, {"start", change.start},
        {"end", change.end}};
}

std::optional<ActionReviewOf<double>> decodeActionReview(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    ActionReviewOf<double> review;
    auto expires = value.find("expires");
    auto change = value.find("change");
    if (!readText(value, "id", review.id) || !readText(value, "email", review.email)
        || !readText(value, "service", review.service) || !readText(value, "target", review.target)
        || expires == value.end() || !expires->is_number() || change == value.end() || !change->is_object())
        return std::nullopt;
    // get<double> takes integral and fractional numbers alike: 1800000300 reads back as
    // 1800000300.0.
    review.expires = expires->get<double>();
    auto& c = review.change;
    if (!readText(*change, "operation", c.operation) || !readText(*change, "title", c.title)
        || !readText(*change, "body", c.body) || !readText(*change, "recipient", c.recipient)
        || !readText(*change, "start", c.start) || !readText(*change, "end", c.end))
        return std::nullopt;
    // The result is ignored: absent or non-text, these two stay empty and the review still
    // decodes.
    readText(*change, "item_id", c.itemId);
    readText(*change, "calendar", c.calendar);
    // An empty string passes readText, so the id's emptiness is checked on its own.
    if (review.id.empty())
        return std::nullopt;
    return review;
}

} // namespace mirel::review
