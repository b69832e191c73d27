/*
 * Tests that pin down the Google request helpers through tables of cases, each pairing an input
 * with the outcome text it must give. The outcome overloads fold a success and an error into one
 * comparable string, so every table can hold both kinds of case. Decoding the raw mail goes
 * through decoded_url, and Gmail message parts are built with b64url and plain. The calendar cases
 * show the order of checks: the operation and item id first, then the start time, then the end
 * time.
 */
#include <gtest/gtest.h>

#include "common/encoding/base64.h"
#include "src/connections/google_requests.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::connections {
namespace {

namespace sentences = mirel_desktop_lib::sentences;
using nlohmann::json;

// The "ok " prefix keeps a success apart from an error sentence: encoding "abc123" gives "ok
// abc123", while a refused id gives only the sentence.
std::string outcome(const tl::expected<std::string, std::string>& result)
{
    return result ? "ok " + *result : result.error();
}

std::string outcome(const tl::expected<void, std::string>& result)
{
    return result ? "ok" : result.error();
}

TEST(EncodeItemId, OneSafePathSegment)
{
    const std::string bad(sentences::kInvalidGoogleItemId);
    // '/', ' ' and '%' are encoded and '@' and '.' are kept; "..." passes because only "." and
    // ".." are refused. 1024 bytes pass and 1025 fail. "\xc2\x80" and "\xc2\x9f" are the ends of
    // the U+0080 to U+009F control range, while U+00A0 just after it is encoded, not refused.
    const std::pair<std::string, std::string> cases[] = {
        {"abc123", "ok abc123"},
        {"a/b c%d", "ok a%2Fb%20c%25d"},
        {"primary", "ok primary"},
        {"me@group.calendar.google.com", "ok me@group.calendar.google.com"},
        {"é", "ok %C3%A9"},
        {"...", "ok ..."},
        {".", bad},
        {"..", bad},
        {"", bad},
        {std::string(1024, 'a'), "ok " + std::string(1024, 'a')},
        {std::string(1025, 'a'), bad},
        {"a\tb", bad},
        {"a\x7f", bad},
        {"a\xc2\x80", bad},
        {"a\xc2\x9f", bad},
        {"a\xc2\xa0", "ok a%C2%A0"},
    };
    for (const auto& [id, expected] : cases) {
        // The trace is cut to 40 bytes so that the 1024-byte ids do not flood the failure output.
        SCOPED_TRACE(id.substr(0, 40));
        EXPECT_EQ(outcome(encode_item_id(id)), expected);
    }
}

TEST(ValidateChange, FirstFailingCheckDecides)
{
    const Change send{.operation = "send", .title = "Hi", .body = "Hello", .recipient = "a@b.org"};
    const Change create{.operation = "create",
        .calendar = "primary",
        .title = "Team sync",
        .start = "2026-11-05T09:00:00+01:00",
        .end = "2026-11-05T10:00:00+01:00"};
    // Takes the base change by value, edits the copy and returns it, so each case differs from
    // send or create only in the fields it edits.
    auto with = [](Change change, auto edit) {
        edit(change);
        return change;
    };
    struct Case {
        const char* what;
        std::string service;
        Change change;
        std::string_view expected;
    };
    // The bounds are a 128-character hexadecimal message id, a bare recipient of at most 254 bytes
    // ("a@" plus 252 is 254), a title of at most 200 characters rather than bytes (200 "é" is 400
    // bytes and passes), and a body of at most 100000 bytes. A valid send change for "drive" is
    // refused as an unknown connection.
    const Case cases[] = {
        {"mixed-case hex id", "gmail", {.operation = "mark_read", .itemId = "18aBcDeF"}, "ok"},
        {"hyphen in id", "gmail", {.operation = "mark_read", .itemId = "18ab-cd"}, sentences::kInvalidGmailMessageId},
        {"129 digits", "gmail", {.operation = "mark_read", .itemId = std::string(129, 'a')},
            sentences::kInvalidGmailMessageId},
        {"128 digits", "gmail", {.operation = "mark_read", .itemId = std::string(128, 'F')}, "ok"},
        {"empty id", "gmail", {.operation = "mark_read"}, sentences::kInvalidGmailMessageId},
        {"drive", "drive", send, sentences::kUnknownConnection},
        {"plain send", "gmail", send, "ok"},
        {"display name", "gmail", with(send, [](Change& c) { c.recipient = "A <a@b.org>"; }),
            sentences::kEnterOneRecipient},
        {"two at signs", "gmail", with(send, [](Change& c) { c.recipient = "a@b@c.org"; }), sentences::kEnterOneRecipient},
        {"leading at", "gmail", with(send, [](Change& c) { c.recipient = "@b.org"; }), sentences::kEnterOneRecipient},
        {"trailing at", "gmail", with(send, [](Change& c) { c.recipient = "a@"; }), sentences::kEnterOneRecipient},
        {"space", "gmail", with(send, [](Change& c) { c.recipient = "a @b.org"; }), sentences::kEnterOneRecipient},
        {"comma", "gmail", with(send, [](Change& c) { c.recipient = "a@b.org,c@d.org"; }),
            sentences::kEnterOneRecipient},
        {"non-ASCII", "gmail", with(send, [](Change& c) { c.recipient = "é@b.org"; }), sentences::kEnterOneRecipient},
        {"254 bytes", "gmail", with(send, [](Change& c) { c.recipient = "a@" + std::string(252, 'b'); }), "ok"},
        {"255 bytes", "gmail", with(send, [](Change& c) { c.recipient = "a@" + std::string(253, 'b'); }),
            sentences::kEnterOneRecipient},
        {"200 non-ASCII characters", "gmail",
            with(send,
                [](Change& c) {
                    c.title.clear();
                    for (int i = 0; i < 200; ++i)
                        c.title += "é";
                }),
            "ok"},
        {"201 characters", "gmail", with(send, [](Change& c) { c.title = std::string(201, 'x'); }),
            sentences::kEnterTitleAndText},
        {"title of spaces", "gmail", with(send, [](Change& c) { c.title = " \u3000\t"; }), sentences::kEnterTitleAndText},
        {"body of 100000 bytes", "gmail", with(send, [](Change& c) { c.body = std::string(100000, 'b'); }), "ok"},
        {"body of 100001 bytes", "gmail", with(send, [](Change& c) { c.body = std::string(100001, 'b'); }),
            sentences::kEnterTitleAndText},
        {"create", "calendar", create, "ok"},
        {"same instant", "calendar",
            with(create,
                [](Change& c) {
                    // The update gets an item id, so the times decide. 10:00+01:00 is 09:00Z, the
                    // same instant as the end, and the change is refused; in the next case an end
                    // one second later passes.
                    c.operation = "update";
                    c.itemId = "evt";
                    c.start = "2026-11-05T10:00:00+01:00";
                    c.end = "2026-11-05T09:00:00Z";
                }),
            sentences::kEventMustEndAfterStart},
        {"one second later", "calendar",
            with(create,
                [](Change& c) {
                    c.start = "2026-11-05T10:00:00+01:00";
                    c.end = "2026-11-05T09:00:01Z";
                }),
            "ok"},
        {"start without offset", "calendar",
            with(create,
                [](Change& c) {
                    // The end is invalid as well, yet only the start sentence comes back, which
                    // shows that the start is checked before the end.
                    c.start = "2026-11-05T09:00:00";
                    c.end = "nonsense";
                }),
            sentences::kEnterStartTime},
        {"bad end", "calendar", with(create, [](Change& c) { c.end = "2026-11-05"; }), sentences::kEnterEndTime},
        {"bad calendar", "calendar", with(create, [](Change& c) { c.calendar = ".."; }), sentences::kInvalidGoogleItemId},
        {"update without event", "calendar", with(create, [](Change& c) { c.operation = "update"; }),
            sentences::kInvalidGoogleItemId},
        {"create for Gmail", "gmail", with(create, [](Change&) {}), sentences::kOperationNotSupported},
        {"send for Calendar", "calendar", send, sentences::kOperationNotSupported},
        {"case matters", "gmail", with(send, [](Change& c) { c.operation = "Send"; }), sentences::kOperationNotSupported},
        // The title test comes before the operation test.
        {"unknown operation, no title", "gmail", {.operation = "archive"}, sentences::kEnterTitleAndText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(outcome(validate_change(c.service, c.change)), c.expected);
    }
}

// Maps '-' to '+' and '_' to '/' and pads to a multiple of 4 (a 6-character text gets "=="),
// because the strict decoder wants the standard alphabet. A failure yields "<invalid>", so the
// comparison fails with a readable value.
std::string decoded_url(const std::string& text)
{
    // Standard alphabet with padding, for the strict decoder.
    std::string standard = text;
    for (char& c : standard)
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (standard.size() % 4)
        standard += '=';
    auto bytes = mirel::base64DecodeStrict(standard);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<invalid>";
}

TEST(GmailRawMessage, HeadersAndBodyLines)
{
    // The whole header block of the mail, lines ended by CRLF and closed by an empty line. The
    // body starts right after it, so its size is the offset of the body.
    const std::string head = "To: a@b.org\r\nSubject: =?UTF-8?B?SGk=?=\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; "
                             "charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    Change change{.operation = "send", .title = "Hi", .body = "Hello", .recipient = "a@b.org"};
    const std::string raw = build_gmail_raw_message(change);
    // No '+', '/' or '=' may appear, which means the raw text uses the URL alphabet and has no
    // padding.
    EXPECT_EQ(raw.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(decoded_url(raw), head + "SGVsbG8=");

    // 57 bytes encode to exactly 76 characters (57 / 3 * 4), one full line with no line break
    // after it. 58 bytes give a line of 76, a CRLF, and 4 characters for the one byte left over,
    // 82 in all.
    change.body = std::string(57, 'x');
    std::string body = decoded_url(build_gmail_raw_message(change)).substr(head.size());
    EXPECT_EQ(body.size(), 76u);
    change.body = std::string(58, 'x');
    body = decoded_url(build_gmail_raw_message(change)).substr(head.size());
    ASSERT_EQ(body.size(), 76u + 2 + 4);
    EXPECT_EQ(body.substr(76, 2), "\r\n");
    // An empty body leaves only the header block, with no empty body line.
    change.body.clear();
    EXPECT_EQ(decoded_url(build_gmail_raw_message(change)), head);
}

// Encodes test text the way Gmail sends part data, so plain() can build parts the reader must
// decode.
std::string b64url(std::string_view text)
{
    return mirel::base64UrlEncode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A text/plain part whose body data holds `text` in base64url.
json plain(std::string_view text)
{
    return {{"mimeType", "text/plain"}, {"body", {{"data", b64url(text)}}}};
}

TEST(GmailPlainText, FindsTheReadableText)
{
    // Wrapping 21 times puts the plain part 21 levels below the top, one past the limit; the 20
    // wrappings of `twenty` sit exactly at it.
    json nested = plain("deep");
    for (int i = 0; i < 21; ++i)
        nested = {{"mimeType", "multipart/mixed"}, {"parts", json::array({nested})}};
    json twenty = plain("reachable");
    for (int i = 0; i < 20; ++i)
        twenty = {{"mimeType", "multipart/mixed"}, {"parts", json::array({twenty})}};
    struct Case {
        const char* what;
        json part;
        std::string expected;
    };
    // The cases show that padding after the data is accepted and that an HTML part is skipped
    // while the search goes into a nested multipart. Empty plain parts drop out of the join,
    // giving "one\ntwo". Data that does not decode falls back to the part's own parts, or to the
    // empty text when it has none. Invalid UTF-8 becomes U+FFFD (EF BF BD), and the MIME type is
    // compared with its case.
    const Case cases[] = {
        {"plain", plain("Hello"), "Hello"},
        {"padding ignored", {{"mimeType", "text/plain"}, {"body", {{"data", b64url("Hi") + "=="}}}}, "Hi"},
        {"html then multipart with plain",
            {{"mimeType", "multipart/alternative"},
                {"parts", json::array({{{"mimeType", "text/html"}, {"body", {{"data", b64url("<b>x</b>")}}}},
                              {{"mimeType", "multipart/related"}, {"parts", json::array({plain("inner")})}}})}},
            "inner"},
        {"two plain parts", {{"parts", json::array({plain("one"), plain(""), plain("two")})}}, "one\ntwo"},
        {"21 levels down", nested, ""},
        {"20 levels down", twenty, "reachable"},
        {"not base64url, own parts",
            {{"mimeType", "text/plain"}, {"body", {{"data", "a+b/"}}}, {"parts", json::array({plain("fallback")})}},
            "fallback"},
        {"not base64url, no parts", {{"mimeType", "text/plain"}, {"body", {{"data", "Zh"}}}}, ""},
        {"invalid UTF-8 replaced", plain("a\xff"), "a\xef\xbf\xbd"},
        {"case of the type matters", {{"mimeType", "Text/Plain"}, {"body", {{"data", b64url("x")}}}}, ""},
        {"null", json(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(gmail_plain_text(c.part), c.expected);
    }
}

TEST(GmailHeader, FirstMatchIgnoringAsciiCase)
{
    // "SUBJECT" matches "Subject" with ASCII case ignored. Of the two "Date" headers the first
    // wins. A number value gives the empty text, and the non-object entry "junk" is passed over
    // without a failure.
    json headers = json::array({{{"name", "SUBJECT"}, {"value", "Hello"}}, {{"name", "Date"}, {"value", "first"}},
        {{"name", "Date"}, {"value", "second"}}, {{"name", "X-Count"}, {"value", 5}}, "junk"});
    EXPECT_EQ(gmail_header(&headers, "Subject"), "Hello");
    EXPECT_EQ(gmail_header(&headers, "Date"), "first");
    EXPECT_EQ(gmail_header(&headers, "X-Count"), "");
    EXPECT_EQ(gmail_header(&headers, "From"), "");
    EXPECT_EQ(gmail_header(nullptr, "Subject"), "");
}

TEST(SearchItems, SortedKeysInListOrder)
{
    // nlohmann::json objects keep their keys sorted, so each item prints detail, id, title, while
    // the list keeps the order of the input.
    EXPECT_EQ(search_items_json({{"1", "a", "x"}, {"2", "b", "y"}}).dump(),
        R"([{"detail":"x","id":"1","title":"a"},{"detail":"y","id":"2","title":"b"}])");
    EXPECT_EQ(search_items_json({}).dump(), "[]");
    EXPECT_EQ(invalid_calendar_response(), "Invalid Calendar response.");
}

} // namespace
} // namespace mirel_desktop_lib::connections
