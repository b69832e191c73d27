// Reviews through the real channel to a fake widget, on a manual clock:
// what the widget is shown, the decision window, and the review slot that
// the execution step trusts.

#include <future>
#include <stop_token>

#include <gtest/gtest.h>

#include "src/agent_tools/google/reviews.h"
#include "src/agent_tools/google/testing/google_test_fixture.h"

namespace mirel_desktop_lib::agent_tools {
namespace {

using nlohmann::json;
using testing::kNow;
using mirel::testing::FakeGoogle;

// A Gmail send to one bare address, which passes the checks and needs no Google lookup before its
// review.
Change send_change()
{
    return {.operation = "send", .title = "Hi", .body = "Hello", .recipient = "a@b.org"};
}

// A Calendar update of "ev1" in "primary". Reviewing it fetches the event first, so every test
// using it tells the fake Google how to answer that GET.
Change update_change()
{
    return {.operation = "update", .itemId = "ev1", .calendar = "primary", .title = "Team sync (moved)",
        .start = "2026-11-05T09:00:00+01:00", .end = "2026-11-05T10:00:00+01:00"};
}

class Reviews : public testing::GoogleToolsTest {
protected:
    // request_review blocks until a decision arrives, the window ends or a check fails, so it runs
    // on its own thread while the test thread reads the widget and decides. The lambda takes
    // copies so its arguments outlive this call.
    std::future<tl::expected<ReviewOutcome, std::string>> propose(
        std::string service, Change change, std::optional<std::string> conversation = "conv-1")
    {
        return std::async(std::launch::async, [this, service, change, conversation] {
            return request_review(room(), app(), service, change, conversation);
        });
    }
    // Reads the review slot directly; it holds the copy that take_reviewed_change later gives to
    // the executor.
    std::optional<ActionReview> slot()
    {
        return connections().pending_review.review;
    }
};

TEST_F(Reviews, TheWidgetIsShownExactlyWhatWillBeSent)
{
    auto outcome = propose("gmail", send_change());
    auto shown = widget_read("agent-review");
    ASSERT_TRUE(shown);
    const json& review = (*shown)["review"];
    std::string id = review["id"];
    // The id must be 43 characters from the URL-safe alphabet, so it can travel in JSON and be
    // compared as plain text.
    EXPECT_EQ(id.size(), 43u);
    EXPECT_EQ(id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos);
    // Every Change field is shown, with unset ones as "". "expires" is kNow + 300, which is
    // kReviewLifetimeSeconds after preparation on the manual clock. A send has an empty "target".
    EXPECT_EQ(*shown,
        (json{{"type", "agent-review"}, {"conversationId", "conv-1"},
            {"review",
                {{"id", id}, {"email", "e@x.org"}, {"service", "gmail"}, {"target", ""}, {"expires", kNow + 300},
                    {"change",
                        {{"operation", "send"}, {"item_id", ""}, {"calendar", ""}, {"title", "Hi"},
                            {"body", "Hello"}, {"recipient", "a@b.org"}, {"start", ""}, {"end", ""}}}}}}));
    ASSERT_TRUE(slot());
    EXPECT_EQ(slot()->id, id) << "the copy the execution step trusts";

    // Called directly on the test thread, standing in for the widget's message that
    // handle_review_decision would pass on.
    apply_review_decision(room(), app(), id, true);
    auto result = outcome.get();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->approved);
    EXPECT_EQ(result->id, id);
    // One dismiss from the decision, one when the wait ends.
    ASSERT_TRUE(widget_read("agent-review-dismiss"));
    ASSERT_TRUE(widget_read("agent-review-dismiss"));
    EXPECT_EQ(widget_count("agent-review-error"), 0u);
    EXPECT_TRUE(api_requests().empty()) << "a send needs no Google request before its review";
}

TEST_F(Reviews, ADecisionAfterTheWindowFindsNothingPending)
{
    auto outcome = propose("gmail", send_change());
    auto shown = widget_read("agent-review");
    ASSERT_TRUE(shown);
    std::string id = (*shown)["review"]["id"];

    // kDecisionWindow is 290 s. At 289 s the waiter must still be blocked, and the 100 ms wait
    // gives it real time to notice the clock. One more second reaches 290 s and ends the wait
    // unapproved.
    clock_.advance(std::chrono::seconds(289));
    EXPECT_EQ(outcome.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    clock_.advance(std::chrono::seconds(1));
    auto result = outcome.get();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->approved);
    auto dismissed = widget_read("agent-review-dismiss");
    ASSERT_TRUE(dismissed);
    EXPECT_EQ((*dismissed)["id"], id);

    // At 295 s, still before the review's 300 s expiry, the decision is refused anyway because the
    // window has closed and the review was withdrawn. The widget gets an error line instead of a
    // second dismiss.
    clock_.advance(std::chrono::seconds(5));
    apply_review_decision(room(), app(), id, true);
    auto error = widget_read("agent-review-error");
    ASSERT_TRUE(error);
    EXPECT_EQ(*error,
        (json{{"type", "agent-review-error"}, {"id", id}, {"error", "This request is no longer pending."}}));
    EXPECT_EQ(widget_count("agent-review-dismiss"), 1u);
}

TEST_F(Reviews, OneReviewIsOpenAtATime)
{
    auto first = propose("gmail", send_change());
    auto shown = widget_read("agent-review");
    ASSERT_TRUE(shown);

    // Called on the test thread because it fails at once. A failure text means nothing is shown,
    // so the widget still holds only one review.
    auto second = request_review(room(), app(), "gmail", send_change(), std::nullopt);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Another change is waiting for approval.");

    // A decision for another id leaves the open review alone.
    apply_review_decision(room(), app(), "not-the-open-one", true);
    auto error = widget_read("agent-review-error");
    ASSERT_TRUE(error);
    EXPECT_EQ((*error)["error"], "This request is no longer pending.");
    // A decision for another id must not complete the open review; 50 ms without a result shows
    // its waiter is still blocked.
    EXPECT_EQ(first.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

    apply_review_decision(room(), app(), (*shown)["review"]["id"], false);
    auto result = first.get();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->approved);
    EXPECT_EQ(widget_count("agent-review"), 1u);
}

TEST_F(Reviews, AWaiterThatGoesAwayWithdrawsItsReview)
{
    std::stop_source stop;
    auto outcome = std::async(std::launch::async,
        [&] { return request_review(room(), app(), "gmail", send_change(), std::nullopt, stop.get_token()); });
    auto shown = widget_read("agent-review");
    ASSERT_TRUE(shown);
    // Stopping after the review was raised returns a value with approved false, not an error text.
    stop.request_stop();
    auto result = outcome.get();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->approved);
    auto dismissed = widget_read("agent-review-dismiss");
    ASSERT_TRUE(dismissed);
    EXPECT_EQ((*dismissed)["id"], (*shown)["review"]["id"]);

    // The review is gone: a late decision finds nothing, and a new proposal
    // may be shown.
    apply_review_decision(room(), app(), (*shown)["review"]["id"], true);
    auto error = widget_read("agent-review-error");
    ASSERT_TRUE(error);
    EXPECT_EQ((*error)["error"], "This request is no longer pending.");
    // The withdrawal also freed the one-review slot, so a fresh proposal is shown instead of being
    // refused.
    auto next = propose("gmail", send_change());
    auto shownNext = widget_read("agent-review");
    ASSERT_TRUE(shownNext);
    apply_review_decision(room(), app(), (*shownNext)["review"]["id"], false);
    ASSERT_TRUE(next.get());
}

TEST_F(Reviews, ARecurringEventFailsBeforeAnythingIsShown)
{
    // An event with a "recurrence" array is rejected after the lookup, before any review is stored
    // or shown.
    google().answer("GET", "/calendar/v3/calendars/primary/events/ev1",
        FakeGoogle::json(R"({"id":"ev1","summary":"Team sync","recurrence":["RRULE:FREQ=WEEKLY"]})"));
    auto result = request_review(room(), app(), "calendar", update_change(), "conv-1");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Edit an individual event occurrence, not a recurring series.");
    EXPECT_FALSE(slot());
    EXPECT_EQ(widget_count("agent-review"), 0u);
    auto requests = api_requests();
    // Only the event lookup reached Google, and it carried the calendar service's own token.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].authorization, "Bearer tok-calendar");
}

TEST_F(Reviews, AnUpdateTargetsTheCalendarAndTheEventsCurrentTitle)
{
    google().answer("GET", "/calendar/v3/calendars/primary/events/ev1",
        FakeGoogle::json(R"({"id":"ev1","summary":"Team sync"})"));
    auto outcome = propose("calendar", update_change(), std::nullopt);
    auto shown = widget_read("agent-review");
    ASSERT_TRUE(shown);
    // The target joins the calendar id and the event's current summary, not the proposed new
    // title.
    EXPECT_EQ((*shown)["review"]["target"], "primary \xC2\xB7 Team sync");
    // A proposal without a conversation shows JSON null here.
    EXPECT_TRUE((*shown)["conversationId"].is_null());

    apply_review_decision(room(), app(), (*shown)["review"]["id"], false);
    auto result = outcome.get();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->approved);
    ASSERT_TRUE(widget_read("agent-review-dismiss"));
    ASSERT_TRUE(widget_read("agent-review-dismiss"));
}

TEST_F(Reviews, ChecksFailBeforeTheReviewIsShown)
{
    struct Case {
        std::string service;
        Change change;
        std::string error;
    } cases[] = {
        {"gmail", {.operation = "send", .title = "Hi", .body = "x", .recipient = "Ann <a@b.org>"},
            "Enter one recipient email address, without a display name."},
        {"drive", send_change(), "Unknown connection."},
        {"calendar", {.operation = "create", .calendar = "..", .title = "T", .start = "2026-11-05T09:00:00Z",
                         .end = "2026-11-05T10:00:00Z"},
            "Invalid Google item ID."},
    };
    // Each case fails its own check: a recipient with a display name, a service other than gmail
    // or calendar, and a calendar id of "..".
    for (const Case& c : cases) {
        auto result = request_review(room(), app(), c.service, c.change, std::nullopt);
        ASSERT_FALSE(result) << c.error;
        EXPECT_EQ(result.error(), c.error);
    }
    // Removing the gmail credential from the in-memory keychain makes the connection check fail
    // for a change that otherwise passes.
    ASSERT_TRUE(keychain::keychain_call(keychain_.cache, "gmail", keychain::KeychainOperation::remove()));
    auto unconnected = request_review(room(), app(), "gmail", send_change(), std::nullopt);
    ASSERT_FALSE(unconnected);
    EXPECT_EQ(unconnected.error(), "Connect this Google service first.");
    EXPECT_EQ(widget_count("agent-review"), 0u);
}

TEST_F(Reviews, TheReviewedCopyIsTakenOnceAndOnlyInTime)
{
    // The slot is filled directly, bypassing request_review, so take_reviewed_change is tested on
    // its own.
    auto& connections = *t_->states.connections;
    connections.pending_review.review
        = ActionReview{.id = "r1", .email = "e@x.org", .service = "gmail", .expires = kNow + 300, .change = send_change()};
    for (std::string_view other : {"r2", ""}) {
        auto taken = take_reviewed_change(connections, other, clock_);
        ASSERT_FALSE(taken);
        EXPECT_EQ(taken.error(), "This review expired. Review the change again before confirming.");
    }
    ASSERT_TRUE(slot()) << "a wrong id leaves the review in place";

    // The clock reaches kNow + 300, which equals "expires", and the review counts as expired. The
    // slot is not emptied, because the next take succeeds.
    clock_.advance(std::chrono::seconds(300));
    EXPECT_FALSE(take_reviewed_change(connections, "r1", clock_)) << "expired at exactly 300 s";

    // Back at kNow + 299, one second before expiry, the take succeeds.
    clock_.advance(-std::chrono::seconds(1));
    auto taken = take_reviewed_change(connections, "r1", clock_);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->change, send_change());
    EXPECT_FALSE(slot());
    // The first successful take emptied the slot, so the same id cannot be taken twice.
    EXPECT_FALSE(take_reviewed_change(connections, "r1", clock_));
}

} // namespace
} // namespace mirel_desktop_lib::agent_tools
