/*
 * Serves the read-only Google tools: Gmail and Calendar search, reading one message or event,
 * listing calendars and counting unread mail. Each tool checks its arguments and opens a
 * ReadSession, which holds the shared operation slot and a read token, and usually an HTTP client.
 * It sends GET requests through that session, then shapes Google's JSON into SearchItem lists or
 * small objects. Most tools release the slot as soon as the last request returns, before encoding
 * the result, and check that the result can be serialized before returning it.
 */
#include "src/agent_tools/google/google_reads.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/failure.h"
#include "common/time/rfc3339.h"
#include "src/agent_tools/google/google_work.h"
#include "src/agent_tools/tool_arguments.h"
#include "src/connections/google_client.h"
#include "src/connections/google_requests.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::agent_tools {

using mirel::fail;

namespace {

using nlohmann::json;
namespace sentences = mirel_desktop_lib::sentences;
using connections::GoogleClient;
using connections::SearchItem;
using agent_tools::arg_optional_string;
using agent_tools::arg_string;

// These byte limits are checked before any request is made. A longer query or cursor fails with
// kSearchTooLong.
constexpr std::size_t kMaxQueryBytes = 500;
constexpr std::size_t kMaxCursorBytes = 4096;
// A message text longer than this is refused outright rather than cut.
constexpr std::size_t kMaxPreviewBytes = 100'000;
// calendar_list fails with kTooManyCalendars when a 21st page would be needed. At 250 entries a
// page, that means at most 5,000 calendars are read.
constexpr int kMaxCalendarPages = 20;

// The text member `key` of `object`, or the empty text.
std::string text_member(const json& object, std::string_view key)
{
    if (!object.is_object())
        return {};
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Returns a pointer into `object`, valid only while that JSON value lives unchanged. It is null
// when `object` is not an object or lacks `key`.
const json* member(const json& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found != object.end() ? &*found : nullptr;
}

json next_page(const json& answer)
{
    const json* token = member(answer, "nextPageToken");
    // A missing or non-text token becomes JSON null, which the result carries as "next".
    return token && token->is_string() ? *token : json(nullptr);
}

// The number of results asked for, 1 to 20; 5 unless `limit` is a
// non-negative whole number.
std::string result_count(const json& arguments)
{
    // For example, limit 50 gives "20" and limit 0 gives "1". Limit -3 or 2.5 keeps 5, and a
    // missing limit gives "5". The value is text because it goes into a query string.
    std::uint64_t count = 5;
    if (const json* limit = member(arguments, "limit")) {
        if (limit->is_number_unsigned())
            count = limit->get<std::uint64_t>();
        else if (limit->is_number_integer() && limit->get<std::int64_t>() >= 0)
            count = static_cast<std::uint64_t>(limit->get<std::int64_t>());
    }
    return std::to_string(std::clamp<std::uint64_t>(count, 1, 20));
}

// A token for reading and one connection for the tool's requests, with the
// operation slot held for as long as they are used.
struct ReadSession {
    // Calling release() ends the hold on the operation slot. Tools call it early so that encoding
    // the result does not keep other work waiting.
    mirel::FifoLock::Guard slot;
    std::string token;
    // This is empty when open_session was asked for no client. get() dereferences it, so a client
    // must be emplaced before the first get, as calendar_list does for each page.
    std::optional<GoogleClient> client;

    [[nodiscard]] tl::expected<json, std::string> get(std::string url, std::vector<std::pair<std::string, std::string>> query,
        std::stop_token stop)
    {
        auto request = connections::google_request("GET", std::move(url));
        for (auto& [name, value] : query)
            request.add_query(std::move(name), std::move(value));
        // Every request carries the session's token as a bearer credential. Query pairs are added
        // in order, so repeated names such as metadataHeaders are all sent.
        return connections::send_google_request(*client, std::move(request.bearer(token)), stop);
    }
};

[[nodiscard]] tl::expected<ReadSession, std::string> open_session(
    const ReadContext& context, std::string_view service, std::string_view capability, bool with_client = true)
{
    ReadSession session;
    // The slot is acquired before the token is fetched, so the token work also runs inside the
    // hold. A failed acquire reports kKeychainOperationFailed.
    session.slot = context.connections.operation_slot.acquire(context.stop);
    if (!session.slot)
        return fail(sentences::kKeychainOperationFailed);
    auto token = connections::google_access_token(
        google_access(context.connections, context.clock), service, capability, context.stop);
    if (!token)
        return fail(token.error());
    session.token = std::move(*token);
    if (with_client) {
        auto client = connections::build_google_client();
        if (!client)
            return fail(client.error());
        session.client.emplace(std::move(*client));
    }
    return session;
}

[[nodiscard]] tl::expected<std::vector<SearchItem>, std::string> gmail_items(ReadSession& session, const json& listed, std::stop_token stop)
{
    std::vector<SearchItem> items;
    const json* messages = member(listed, "messages");
    // A listing with no "messages" array, as when nothing matches, yields an empty list rather
    // than an error.
    if (!messages || !messages->is_array())
        return items;
    for (const json& message : *messages) {
        std::string id = text_member(message, "id");
        auto encoded = connections::encode_item_id(id);
        if (!encoded)
            return fail(encoded.error());
        // One extra GET per listed message fetches only the Subject, From and Date headers. With
        // the default limit of 5, that is up to six requests in all.
        auto metadata = session.get(gmail_url("/messages/" + *encoded),
            {{"format", "metadata"}, {"metadataHeaders", "Subject"}, {"metadataHeaders", "From"},
                {"metadataHeaders", "Date"}},
            stop);
        if (!metadata)
            return fail(metadata.error());
        const json* payload = member(*metadata, "payload");
        const json* headers = payload ? member(*payload, "headers") : nullptr;
        // Each item's third text is From and Date joined by a newline.
        items.push_back({id, connections::gmail_header(headers, "Subject"),
            connections::gmail_header(headers, "From") + "\n" + connections::gmail_header(headers, "Date")});
    }
    return items;
}

[[nodiscard]] tl::expected<std::vector<SearchItem>, std::string> calendar_items(const json& answer)
{
    const json* events = member(answer, "items");
    // Unlike Gmail, a Calendar answer without an "items" array is an error.
    if (!events || !events->is_array())
        return fail(sentences::kInvalidCalendarResponse);
    std::vector<SearchItem> items;
    for (const json& event : *events) {
        std::string title = text_member(event, "summary");
        // A summary that is missing or not text becomes kUntitledEvent.
        if (!member(event, "summary") || !member(event, "summary")->is_string())
            title = std::string(sentences::kUntitledEvent);
        const json* start = member(event, "start");
        std::string begins = start ? text_member(*start, "dateTime") : std::string();
        // Timed events have start.dateTime. All-day events have only start.date, which is used
        // instead. An event with no start object gets empty text.
        if (start && !(member(*start, "dateTime") && member(*start, "dateTime")->is_string()))
            begins = text_member(*start, "date");
        const json* end = member(event, "end");
        // An all-day event's end date is the day after it; it would mislead.
        std::string ends = end ? text_member(*end, "dateTime") : std::string();
        // The third text is start, location and end on three lines, and any of them may be empty.
        items.push_back({text_member(event, "id"), std::move(title),
            begins + "\n" + text_member(event, "location") + "\n" + ends});
    }
    return items;
}

} // namespace

bool writable_json(const nlohmann::json& value)
{
    // dump() throws for content it cannot serialize, such as invalid UTF-8 in a text, so results
    // are checked here before they are returned.
    try {
        (void)value.dump();
        return true;
    } catch (const json::exception&) {
        return false;
    }
}

ToolResult google_search(const ReadContext& context, std::string_view service, const nlohmann::json& arguments)
{
    std::string query = arg_string(arguments, "query");
    auto cursor = arg_optional_string(arguments, "cursor");
    auto calendar = arg_optional_string(arguments, "calendar");
    auto since = arg_optional_string(arguments, "since");
    std::string count = result_count(arguments);
    // Without since, the search starts from the current wall time formatted as UTC RFC 3339, so
    // past events are left out by default. time_min is sent only for Calendar, yet it is validated
    // for both services.
    std::string time_min = since ? *since : mirel::formatRfc3339Utc(context.clock.wallNow());

    if (service != "gmail" && service != "calendar")
        return fail(sentences::kUnknownConnection);
    if (!mirel::parseRfc3339(time_min))
        return fail(sentences::kInvalidEventSearchTime);
    if (query.size() > kMaxQueryBytes || (cursor && cursor->size() > kMaxCursorBytes))
        return fail(sentences::kSearchTooLong);

    // All checks above run before the slot is taken, so bad input never waits for it or holds it.
    auto session = open_session(context, service, "read");
    if (!session)
        return fail(session.error());
    std::vector<SearchItem> items;
    json next;
    if (service == "gmail") {
        std::vector<std::pair<std::string, std::string>> pairs{{"q", query}, {"maxResults", count}};
        if (cursor)
            pairs.emplace_back("pageToken", *cursor);
        auto listed = session->get(gmail_url("/messages"), std::move(pairs), context.stop);
        if (!listed)
            return fail(listed.error());
        auto found = gmail_items(*session, *listed, context.stop);
        if (!found)
            return fail(found.error());
        items = std::move(*found);
        // next is the listing's page token, which the model passes back as cursor to fetch the
        // following page.
        next = next_page(*listed);
    } else {
        // With no calendar argument, the search uses "primary".
        auto encoded = connections::encode_item_id(calendar ? *calendar : "primary");
        if (!encoded)
            return fail(encoded.error());
        std::vector<std::pair<std::string, std::string>> pairs{{"q", query}, {"maxResults", count},
            {"singleEvents", "true"}, {"orderBy", "startTime"}, {"timeMin", time_min}};
        if (cursor)
            pairs.emplace_back("pageToken", *cursor);
        auto answer = session->get(calendar_events_url(*encoded), std::move(pairs), context.stop);
        if (!answer)
            return fail(answer.error());
        auto found = calendar_items(*answer);
        if (!found)
            return fail(found.error());
        items = std::move(*found);
        next = next_page(*answer);
    }
    session->slot.release();

    json result = {{"items", connections::search_items_json(items)}, {"next", std::move(next)}};
    if (!writable_json(result))
        return fail(sentences::kCouldNotEncodeSearchResults);
    return result;
}

ToolResult gmail_read(const ReadContext& context, std::string_view service, const nlohmann::json& arguments)
{
    std::string item_id = arg_string(arguments, "item_id");
    if (service != "gmail")
        return fail(sentences::kUnknownConnection);
    auto encoded = connections::encode_item_id(item_id);
    if (!encoded)
        return fail(encoded.error());

    auto session = open_session(context, service, "read");
    if (!session)
        return fail(session.error());
    auto message = session->get(gmail_url("/messages/" + *encoded), {{"format", "full"}}, context.stop);
    if (!message)
        return fail(message.error());
    const json* payload = member(*message, "payload");
    const json* headers = payload ? member(*payload, "headers") : nullptr;
    std::string title = connections::gmail_header(headers, "subject");
    std::string text = payload ? connections::gmail_plain_text(*payload) : std::string();
    // When no plain-text part is found, the message's snippet is used with kNoPlainTextBody
    // appended.
    if (text.empty())
        text = text_member(*message, "snippet") + std::string(sentences::kNoPlainTextBody);
    // The size check runs after that fallback, so it measures the text actually returned.
    if (text.size() > kMaxPreviewBytes)
        return fail(sentences::kMessageTooLargeToPreview);
    session->slot.release();

    json item = connections::search_item_json({item_id, std::move(title), std::move(text)});
    if (!writable_json(item))
        return fail(sentences::kCouldNotEncodeItem);
    return item;
}

ToolResult calendar_read(const ReadContext& context, const nlohmann::json& arguments)
{
    std::string item_id = arg_string(arguments, "item_id");
    auto calendar = arg_optional_string(arguments, "calendar");

    auto session = open_session(context, "calendar", "read");
    if (!session)
        return fail(session.error());
    auto encoded_calendar = connections::encode_item_id(calendar ? *calendar : "primary");
    if (!encoded_calendar)
        return fail(encoded_calendar.error());
    auto encoded_item = connections::encode_item_id(item_id);
    if (!encoded_item)
        return fail(encoded_item.error());
    // Returns Google's event JSON as is, trimmed by the fields parameter, with no SearchItem
    // shaping and no writable_json check.
    return session->get(calendar_events_url(*encoded_calendar) + "/" + *encoded_item,
        {{"fields", "id,summary,description,start,end,location"}}, context.stop);
}

ToolResult calendar_list(const ReadContext& context)
{
    // Opened without a client because a fresh client is built for every page below.
    auto session = open_session(context, "calendar", "calendars", false);
    if (!session)
        return fail(session.error());
    std::vector<SearchItem> items;
    std::optional<std::string> page;
    for (int pages = 0;; ++pages) {
        if (pages == kMaxCalendarPages)
            return fail(sentences::kTooManyCalendars);
        auto client = connections::build_google_client();
        if (!client)
            return fail(client.error());
        session->client.emplace(std::move(*client));
        std::vector<std::pair<std::string, std::string>> pairs{{"maxResults", "250"}};
        if (page)
            pairs.emplace_back("pageToken", *page);
        auto answer = session->get(
            std::string(connections::kCalendarRoot) + "/calendar/v3/users/me/calendarList", std::move(pairs),
            context.stop);
        if (!answer)
            return fail(answer.error());
        const json* listed = member(*answer, "items");
        if (!listed || !listed->is_array())
            return fail(sentences::kInvalidCalendarList);
        for (const json& calendar : *listed)
            items.push_back({text_member(calendar, "id"), text_member(calendar, "summary"),
                text_member(calendar, "description")});
        const json* token = member(*answer, "nextPageToken");
        if (!token || !token->is_string())
            break;
        // The loop ends only when a page has no text nextPageToken, or with kTooManyCalendars.
        page = token->get<std::string>();
    }
    session->slot.release();

    json result = connections::search_items_json(items);
    if (!writable_json(result))
        return fail(sentences::kCouldNotEncodeCalendars);
    return result;
}

ToolResult gmail_unread_count(const ReadContext& context)
{
    auto session = open_session(context, "gmail", "read");
    if (!session)
        return fail(session.error());
    auto label = session->get(gmail_url("/labels/UNREAD"), {{"fields", "messagesUnread"}}, context.stop);
    if (!label)
        return fail(label.error());
    session->slot.release();
    const json* unread = member(*label, "messagesUnread");
    // The count is accepted as unsigned or as a non-negative signed integer. Anything else,
    // including a missing field, yields kNoUnreadCount.
    if (unread && unread->is_number_unsigned())
        return json{{"unread_messages", unread->get<std::uint64_t>()}};
    if (unread && unread->is_number_integer() && unread->get<std::int64_t>() >= 0)
        return json{{"unread_messages", unread->get<std::int64_t>()}};
    return fail(sentences::kNoUnreadCount);
}

} // namespace mirel_desktop_lib::agent_tools
