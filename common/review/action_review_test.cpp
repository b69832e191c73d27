/*
 * Checks a review's JSON both ways. A review with whole seconds held as std::uint64_t dumps to one
 * exact text, and that text decodes to the same members held as ActionReviewOf<double>. A complete
 * review then serves as the base for cases that each change a single thing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/review/action_review.h"

namespace mirel::review {
namespace {

using nlohmann::json;

// The review as mirel-desktop writes it onto the notch channel, byte for
// byte, and as mirel-notch reads it back.
TEST(ActionReview, TheDesktopsReviewReadsTheSameInTheWidget)
{
    // The quote and newline in the body must come out escaped, while the non-ASCII UTF-8 bytes
    // pass through dump unescaped.
    ActionReviewOf<std::uint64_t> sent{.id = "r1", .email = "me@example.org", .service = "calendar",
        .target = "primary \xC2\xB7 Team sync", .expires = 1'800'000'300,
        .change = {.operation = "update", .itemId = "ev1", .calendar = "primary", .title = "Team sync",
            .body = "Moved \"late\"\n\xC3\xA9", .recipient = "", .start = "2026-01-02T10:00:00+01:00",
            .end = "2026-01-02T11:00:00+01:00"}};
    // With no indent, dump writes no spaces, and the keys come out sorted, so "change" leads
    // though it is listed fourth.
    std::string wire = actionReviewJson(sent).dump();
    EXPECT_EQ(wire,
        R"({"change":{"body":"Moved \"late\"\né","calendar":"primary","end":"2026-01-02T11:00:00+01:00",)"
        R"("item_id":"ev1","operation":"update","recipient":"","start":"2026-01-02T10:00:00+01:00","title":"Team sync"},)"
        R"("email":"me@example.org","expires":1800000300,"id":"r1","service":"calendar","target":"primary · Team sync"})");

    auto read = decodeActionReview(json::parse(wire));
    ASSERT_TRUE(read);
    // The expiry the desktop wrote as an integer compares exactly as a double.
    EXPECT_EQ(*read, (ActionReviewOf<double>{.id = sent.id, .email = sent.email, .service = sent.service,
                         .target = sent.target, .expires = 1'800'000'300.0, .change = sent.change}));
}

json reviewJson()
{
    // Every required key is present with its type; "item_id" and "calendar" are empty texts.
    return {{"id", "R1"}, {"email", "me@example.com"}, {"service", "gmail"}, {"target", "inbox"},
        {"expires", 1'800'000'300},
        {"change", {{"operation", "send"}, {"item_id", ""}, {"calendar", ""}, {"title", "Hi"}, {"body", ""},
                       {"recipient", "you@example.com"}, {"start", ""}, {"end", ""}}}};
}

TEST(ActionReview, DecodesOnlyCompleteReviews)
{
    auto review = decodeActionReview(reviewJson());
    ASSERT_TRUE(review);
    EXPECT_EQ(review->id, "R1");
    EXPECT_EQ(review->expires, 1'800'000'300.0);
    EXPECT_EQ(review->change.recipient, "you@example.com");

    auto withFraction = reviewJson();
    // A fractional number is accepted too, not only whole seconds.
    withFraction["expires"] = 1.5;
    EXPECT_TRUE(decodeActionReview(withFraction));

    // The widget does not show these two: absent or of another type, they
    // stay empty and the review still decodes.
    auto withoutIds = reviewJson();
    withoutIds["change"].erase("item_id");
    // A number where text is expected counts as missing for these two optional members.
    withoutIds["change"]["calendar"] = 7;
    auto loose = decodeActionReview(withoutIds);
    ASSERT_TRUE(loose);
    EXPECT_EQ(loose->change.itemId, "");
    EXPECT_EQ(loose->change.calendar, "");

    // Each case breaks one rule; SCOPED_TRACE names the one that fails to be refused.
    std::vector<std::pair<std::string, json>> broken = {
        {"expires as text", [] { auto r = reviewJson(); r["expires"] = "soon"; return r; }()},
        {"empty id", [] { auto r = reviewJson(); r["id"] = ""; return r; }()},
        {"no email", [] { auto r = reviewJson(); r.erase("email"); return r; }()},
        {"change without end", [] { auto r = reviewJson(); r["change"].erase("end"); return r; }()},
        {"title as number", [] { auto r = reviewJson(); r["change"]["title"] = 1; return r; }()},
        {"not an object", json::array({reviewJson()})},
    };
    for (const auto& [name, value] : broken) {
        SCOPED_TRACE(name);
        // The case "not an object" wraps a valid review in an array, which the first is_object
        // check refuses.
        EXPECT_FALSE(decodeActionReview(value));
    }
}

} // namespace
} // namespace mirel::review
