// The Google tool executor against a fake Google: the requests each tool
// makes, the value the model gets, and proposals carried out only as the
// user reviewed them.

#include <future>
#include <set>

#include <gtest/gtest.h>

#include "common/encoding/base64.h"
#include "src/agent_tools/google/testing/google_test_fixture.h"
#include "src/agent_tools/google/google_reads.h"
#include "src/agent_tools/google/google_tool.h"
#include "src/agent_tools/google/reviews.h"
#include "src/agent_tools/tool_definitions.h"

namespace mirel_desktop_lib::agent_tools {
namespace {

using nlohmann::json;
using mirel::testing::FakeGoogle;

// Offers every Gmail and Calendar tool with all capabilities switched on, so the argument check in
// execute_google_tool lets each tool under test through.
agent_tools::ToolDefinitions all_tools()
{
    agent_tools::Capabilities all{.read = true, .write = true, .calendars = true, .modify = true};
    auto tools = agent_tools::build_service_tools("gmail", "e@x.org", all);
    for (auto& tool : agent_tools::build_service_tools("calendar", "e@x.org", all))
        tools.push_back(std::move(tool));
    return tools;
}

// Encodes text as base64url, the form in which the fake Gmail payloads carry message bodies.
std::string base64url(std::string_view text)
{
    return mirel::base64UrlEncode(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

class GoogleTool : public testing::GoogleToolsTest {
protected:
    // Both services are switched on in the widget's menu, since the proposal tests expect an
    // approved change to go ahead only while its service is on.
    void SetUp() override
    {
        GoogleToolsTest::SetUp();
        auto& access = *t_->states.access;
        access.gmail = true;
        access.calendar = true;
    }
    [[nodiscard]] tl::expected<json, std::string> call(std::string_view name, const json& arguments)
    {
        // Every call gives conversation id "conv-1" and no stop token.
        return execute_google_tool(room(), app(), name, arguments, all_tools(), std::string("conv-1"));
    }
    std::future<tl::expected<json, std::string>> call_later(std::string name, json arguments)
    {
        // Runs the call on another thread, because a proposal blocks until apply_review_decision
        // answers its review. Name and arguments are captured by value so they outlive the
        // caller's temporaries.
        return std::async(std::launch::async, [this, name, arguments] { return call(name, arguments); });
    }
    // The method and target of each request the fake Google received, in the order they were sent.
    std::vector<std::string> targets()
    {
        std::vector<std::string> out;
        for (auto& request : api_requests())
            out.push_back(request.method + " " + request.target);
        return out;
    }
};

TEST_F(GoogleTool, GmailSearchListsThenReadsEachMessagesHeaders)
{
    google().answer("GET", "/gmail/v1/users/me/messages",
        FakeGoogle::json(R"({"messages":[{"id":"m1"},{"id":"m2"}],"nextPageToken":"p2"})"));
    google().answer("GET", "/gmail/v1/users/me/messages/m1",
        FakeGoogle::json(R"({"payload":{"headers":[{"name":"subject","value":"Hello"},
            {"name":"From","value":"Ann <a@b.org>"},{"name":"Date","value":"Mon, 2 Nov 2026"}]}})"));
    google().answer("GET", "/gmail/v1/users/me/messages/m2", FakeGoogle::json(R"({"payload":{}})"));

    // A limit of 2 is sent as maxResults=2, and the query is form-encoded, so ":" becomes %3A and
    // the space becomes "+".
    auto result = call("gmail_search", {{"query", "in:inbox -from:me"}, {"limit", 2}});
    ASSERT_TRUE(result) << result.error();
    // The lowercase "subject" header still fills the title. m2 has no headers, so its title is
    // empty and its detail is the two missing values joined by a newline; "next" carries the
    // list's page token.
    EXPECT_EQ(*result,
        json::parse(R"({"items":[{"id":"m1","title":"Hello","detail":"Ann <a@b.org>\nMon, 2 Nov 2026"},
            {"id":"m2","title":"","detail":"\n"}],"next":"p2"})"));
    EXPECT_EQ(targets(),
        (std::vector<std::string>{"GET /gmail/v1/users/me/messages?q=in%3Ainbox+-from%3Ame&maxResults=2",
            "GET /gmail/v1/users/me/messages/m1?format=metadata&metadataHeaders=Subject&metadataHeaders=From&"
            "metadataHeaders=Date",
            "GET /gmail/v1/users/me/messages/m2?format=metadata&metadataHeaders=Subject&metadataHeaders=From&"
            "metadataHeaders=Date"}));
    for (auto& request : api_requests())
        EXPECT_EQ(request.authorization, "Bearer tok-gmail");
    // The client port tells connections apart: the list request and both header requests must
    // share one.
    std::set<int> ports;
    for (auto& request : api_requests())
        ports.insert(request.clientPort);
    EXPECT_EQ(ports.size(), 1u) << "one connection for the whole call";
}

TEST_F(GoogleTool, SearchEdges)
{
    struct Case {
        std::string tool;
        json arguments;
        std::string answer; // of the list request
        std::string expected; // the result, or the error text
        // An empty target means the search must fail before any request is made.
        std::string target; // of the first request; empty: none made
    } cases[] = {
        {"gmail_search", {{"query", "x"}}, "{}", R"({"items":[],"next":null})",
            "/gmail/v1/users/me/messages?q=x&maxResults=5"},
        {"gmail_search", {{"query", "x"}, {"limit", 0}, {"cursor", "c 1"}}, R"({"resultSizeEstimate":0})",
            R"({"items":[],"next":null})", "/gmail/v1/users/me/messages?q=x&maxResults=1&pageToken=c+1"},
        {"gmail_search", {{"query", "x"}, {"since", "2026-11-05"}}, "", "Invalid event search time.", ""},
        {"gmail_search", {{"query", std::string(501, 'q')}}, "", "Search is too long.", ""},
        {"calendar_search", {{"query", "sync"}, {"since", "2026-11-05T09:00:00+01:00"}, {"limit", 30}},
            R"({"items":[{"id":"e1","summary":"Sync","location":"Room 1",
                "start":{"dateTime":"2026-11-05T09:00:00+01:00"},"end":{"dateTime":"2026-11-05T10:00:00+01:00"}},
                {"id":"e2","start":{"date":"2026-11-06"},"end":{"date":"2026-11-07"}}]})",
            R"({"items":[{"id":"e1","title":"Sync","detail":"2026-11-05T09:00:00+01:00\nRoom 1\n2026-11-05T10:00:00+01:00"},
                {"id":"e2","title":"Untitled event","detail":"2026-11-06\n\n"}],"next":null})",
            "/calendar/v3/calendars/primary/events?q=sync&maxResults=20&singleEvents=true&orderBy=startTime&"
            "timeMin=2026-11-05T09%3A00%3A00%2B01%3A00"},
        {"calendar_search", {{"query", ""}, {"calendar", "team@x.org"}}, R"({"kind":"x"})", "Invalid Calendar response.",
            "/calendar/v3/calendars/team@x.org/events?q=&maxResults=5&singleEvents=true&orderBy=startTime&"
            "timeMin=2027-01-15T08%3A00%3A00%2B00%3A00"},
    };
    // Each case gets a fresh fake Google, so api_requests holds only that case's requests and
    // answers.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool + " " + c.arguments.dump());
        google_.emplace(dir_.path());
        google().redirectHere();
        // The same answer sits at all three list paths, so whichever tool and calendar a case uses
        // finds it.
        google().answer("GET", "/gmail/v1/users/me/messages", FakeGoogle::json(c.answer));
        google().answer("GET", "/calendar/v3/calendars/primary/events", FakeGoogle::json(c.answer));
        google().answer("GET", "/calendar/v3/calendars/team@x.org/events", FakeGoogle::json(c.answer));
        // The search itself, past the argument check that already refuses a
        // limit outside 1 to 20: it bounds the limit all the same.
        ReadContext context{connections(), clock_, {}};
        auto result = google_search(context, c.tool.substr(0, c.tool.find('_')), c.arguments);
        // An expected text that opens with a brace is the result value; any other expected text is
        // the error sentence.
        if (c.expected.starts_with("{")) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(*result, json::parse(c.expected));
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.expected);
        }
        auto requests = api_requests();
        if (c.target.empty()) {
            EXPECT_TRUE(requests.empty());
        } else {
            ASSERT_FALSE(requests.empty());
            EXPECT_EQ(requests[0].target, c.target);
        }
    }
}

TEST_F(GoogleTool, CalendarListStopsAtTwentyPages)
{
    int pages = 0;
    // Every page carries a next token, so the list would never end by itself; the tool must stop
    // after its twentieth page.
    google().answer("GET", "/calendar/v3/users/me/calendarList", [&](const httplib::Request&, httplib::Response& response) {
        ++pages;
        response.set_content(
            json{{"items", {{{"id", "c" + std::to_string(pages)}}}}, {"nextPageToken", "t" + std::to_string(pages)}}.dump(),
            "application/json");
    });
    auto result = call("calendar_list", json::object());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Too many calendars to list.");
    auto sent = targets();
    ASSERT_EQ(sent.size(), 20u) << "the 21st page is never asked for";
    EXPECT_EQ(sent[0], "GET /calendar/v3/users/me/calendarList?maxResults=250");
    // The twentieth request carries the token "t19" that the nineteenth page returned, and the
    // first request carries none.
    EXPECT_EQ(sent[19], "GET /calendar/v3/users/me/calendarList?maxResults=250&pageToken=t19");
}

TEST_F(GoogleTool, CalendarListJoinsItsPages)
{
    // The first page hands back token "n". Any request with a pageToken gets the last page, which
    // has no token.
    google().answer("GET", "/calendar/v3/users/me/calendarList", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.has_param("pageToken")
                ? R"({"items":[{"id":"team","summary":"Team","description":"Shared"}]})"
                : R"({"items":[{"id":"primary","summary":"Me"}],"nextPageToken":"n"})",
            "application/json");
    });
    auto result = call("calendar_list", json::object());
    ASSERT_TRUE(result) << result.error();
    // The pages are joined in order. Each summary becomes a title, and a missing description
    // becomes an empty detail.
    EXPECT_EQ(*result, json::parse(R"([{"id":"primary","title":"Me","detail":""},
        {"id":"team","title":"Team","detail":"Shared"}])"));
}

TEST_F(GoogleTool, GmailReadPreviewsAtMostOneHundredThousandBytes)
{
    // 100000 bytes is the largest plain-text body that is previewed; one byte more is refused with
    // a sentence.
    for (std::size_t size : {100'000u, 100'001u}) {
        SCOPED_TRACE(size);
        // The plain text sits in a part of a multipart message, and the header name in capitals
        // still gives the title.
        json message = {{"snippet", "s"},
            {"payload",
                {{"mimeType", "multipart/alternative"}, {"headers", {{{"name", "SUBJECT"}, {"value", "Big"}}}},
                    {"parts", {{{"mimeType", "text/plain"}, {"body", {{"data", base64url(std::string(size, 'a'))}}}}}}}}};
        google().answer("GET", "/gmail/v1/users/me/messages/m1", FakeGoogle::json(message.dump()));
        auto result = call("gmail_read", {{"item_id", "m1"}});
        if (size == 100'000u) {
            ASSERT_TRUE(result) << result.error();
            // When a plain-text body is found, the detail is that text alone, without the snippet.
            EXPECT_EQ(*result, (json{{"id", "m1"}, {"title", "Big"}, {"detail", std::string(size, 'a')}}));
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), "This message is too large to preview. Open it in Gmail.");
        }
    }
    // Messages are read in full format, unlike the metadata reads of the search.
    EXPECT_EQ(api_requests().back().target, "/gmail/v1/users/me/messages/m1?format=full");

    // This message is HTML only, so the detail becomes the snippet, a blank line, and a fixed note
    // about the missing plain text.
    google().answer("GET", "/gmail/v1/users/me/messages/m2",
        FakeGoogle::json(R"({"snippet":"Hi there","payload":{"mimeType":"text/html","body":{"data":"PGI-"}}})"));
    auto html = call("gmail_read", {{"item_id", "m2"}});
    ASSERT_TRUE(html) << html.error();
    EXPECT_EQ((*html)["detail"],
        "Hi there\n\nThis message has no plain-text body. Open Gmail to view its HTML content or attachments.");
}

TEST_F(GoogleTool, UnreadCountAndEventRead)
{
    google().answer("GET", "/gmail/v1/users/me/labels/UNREAD", FakeGoogle::json(R"({"messagesUnread":7})"));
    auto count = call("gmail_unread_count", json::object());
    ASSERT_TRUE(count) << count.error();
    EXPECT_EQ(*count, (json{{"unread_messages", 7}}));

    // A negative unread count is treated as no count at all.
    google().answer("GET", "/gmail/v1/users/me/labels/UNREAD", FakeGoogle::json(R"({"messagesUnread":-1})"));
    auto negative = call("gmail_unread_count", json::object());
    ASSERT_FALSE(negative);
    EXPECT_EQ(negative.error(), "Google returned no unread count.");

    // Answers are matched on the decoded path; the target shows what was sent.
    google().answer("GET", "/calendar/v3/calendars/primary/events/e/1",
        FakeGoogle::json(R"({"id":"e/1","summary":"Sync","extra":[1,2]})"));
    auto event = call("calendar_read", {{"item_id", "e/1"}});
    ASSERT_TRUE(event) << event.error();
    EXPECT_EQ(*event, json::parse(R"({"id":"e/1","summary":"Sync","extra":[1,2]})"));
    // The id is encoded as one path segment, so e/1 goes out as e%2F1. The fields parameter asks
    // for six fields, and the answer is passed on unchanged, including "extra".
    EXPECT_EQ(targets().back(),
        "GET /calendar/v3/calendars/primary/events/e%2F1?fields=id%2Csummary%2Cdescription%2Cstart%2Cend%2Clocation");
}

TEST_F(GoogleTool, AnApprovedMarkReadChangesExactlyTheReviewedMessage)
{
    google().answer("POST", "/gmail/v1/users/me/messages/18c0ffee/modify", FakeGoogle::json("{}"));
    // The proposal blocks until it is decided, so it runs in the background while the test reads
    // the review from the widget.
    auto result = call_later("gmail_mark_read", {{"item_id", "18c0ffee"}});
    // The review shown to the widget names the message id as its target and describes the change
    // in fixed words.
    auto shown = widget_read("agent-review");
    ASSERT_TRUE(shown);
    const json& review = (*shown)["review"];
    EXPECT_EQ(review["target"], "18c0ffee");
    EXPECT_EQ(review["change"]["title"], "Mark email as read");
    EXPECT_EQ(review["change"]["body"], "Remove the unread label from this message.");
    EXPECT_EQ(review["change"]["operation"], "mark_read");

    // Approving with the shown review's id sets the blocked call free.
    apply_review_decision(room(), app(), review["id"], true);
    auto done = result.get();
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(*done, (json{{"status", "completed"}, {"service", "gmail"}, {"operation", "mark_read"}}));
    auto requests = api_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].authorization, "Bearer tok-gmail");
    // The only request made is a modify that removes the UNREAD label.
    EXPECT_EQ(json::parse(requests[0].body), json::parse(R"({"removeLabelIds":["UNREAD"]})"));
    EXPECT_FALSE(connections().pending_review.review) << "the approval consumed it";
}

TEST_F(GoogleTool, NothingIsSentWithoutAnApprovalThatStillHolds)
{
    json send = {{"recipient", "a@b.org"}, {"title", "Hi"}, {"body", "Hello"}};
    google().answer("POST", "/gmail/v1/users/me/messages/send", FakeGoogle::json("{}"));

    // Refused.
    auto refused = call_later("gmail_send", send);
    auto shown = widget_read("agent-review");
    ASSERT_TRUE(shown);
    // A refusal is a successful result with status "canceled", not an error, and it leaves no
    // pending review behind.
    apply_review_decision(room(), app(), (*shown)["review"]["id"], false);
    auto canceled = refused.get();
    ASSERT_TRUE(canceled) << canceled.error();
    EXPECT_EQ(*canceled,
        (json{{"status", "canceled"}, {"message", "User did not approve. Nothing was changed. Do not retry."}}));
    EXPECT_FALSE(connections().pending_review.review);

    // Approved, but the service was switched off meanwhile.
    auto switched = call_later("gmail_send", send);
    shown = widget_read("agent-review");
    ASSERT_TRUE(shown);
    // Gmail is switched off between the review being shown and being approved, and is switched
    // back on after the check.
    t_->states.access->gmail = false;
    apply_review_decision(room(), app(), (*shown)["review"]["id"], true);
    auto disabled = switched.get();
    ASSERT_FALSE(disabled);
    EXPECT_EQ(disabled.error(), "This service was disabled. Nothing was changed. Do not retry.");
    t_->states.access->gmail = true;

    // Approved, but the service was reconnected to another account after
    // the review was prepared and its slot was emptied.
    auto reconnected = call_later("gmail_send", send);
    shown = widget_read("agent-review");
    ASSERT_TRUE(shown);
    connect("gmail", "gmail.send", "other@x.org");
    apply_review_decision(room(), app(), (*shown)["review"]["id"], true);
    auto changed = reconnected.get();
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), "The connected account changed. Review the operation again.");

    // None of the three sends reached Google.
    EXPECT_TRUE(api_requests().empty());
}

TEST_F(GoogleTool, AFailedWriteSaysTheChangeMayHaveHappened)
{
    // The fake answers this write with status 500.
    google().answer("POST", "/calendar/v3/calendars/primary/events", FakeGoogle::json("{}", 500));
    auto result = call_later("calendar_create", {{"calendar", "primary"}, {"title", "Lunch"}, {"body", ""},
        {"start", "2026-11-05T12:00:00+01:00"}, {"end", "2026-11-05T13:00:00+01:00"}});
    auto shown = widget_read("agent-review");
    ASSERT_TRUE(shown);
    // The target shown for a calendar change is the calendar id.
    EXPECT_EQ((*shown)["review"]["target"], "primary");
    apply_review_decision(room(), app(), (*shown)["review"]["id"], true);
    auto failed = result.get();
    ASSERT_FALSE(failed);
    // A failed write warns that the change may still have happened, since the request was sent.
    EXPECT_EQ(failed.error(),
        "Google could not complete the request. Try again later. Check Google before trying again; the change may "
        "already have completed.");
    auto requests = api_requests();
    ASSERT_EQ(requests.size(), 1u);
    // The event is created with sendUpdates=none. The body carries the title as "summary", the
    // body text as "description", and both times as dateTime values.
    EXPECT_EQ(requests[0].target, "/calendar/v3/calendars/primary/events?sendUpdates=none");
    EXPECT_EQ(json::parse(requests[0].body),
        json::parse(R"({"summary":"Lunch","description":"","start":{"dateTime":"2026-11-05T12:00:00+01:00"},
            "end":{"dateTime":"2026-11-05T13:00:00+01:00"}})"));
}

TEST_F(GoogleTool, UnservedOperationsAndBadChanges)
{
    // Tool definitions with these odd names let both calls pass the argument check and reach the
    // routing itself.
    agent_tools::ToolDefinitions odd = {agent_tools::function_tool("gmail_list", "x", json::object(), {}),
        agent_tools::function_tool("gmailsend", "x", json::object(), {})};
    // "list" is served only for calendar, so gmail_list falls through to the unsupported
    // operation.
    auto list = execute_google_tool(room(), app(), "gmail_list", json::object(), odd, std::nullopt);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error(), "Unsupported tool operation.");
    // A name without an underscore is refused before any routing.
    auto unsplit = execute_google_tool(room(), app(), "gmailsend", json::object(), odd, std::nullopt);
    ASSERT_FALSE(unsplit);
    EXPECT_EQ(unsplit.error(), "Invalid tool name.");
    EXPECT_TRUE(api_requests().empty());
}

} // namespace
} // namespace mirel_desktop_lib::agent_tools
