/*
 * Checks and builds the contents of Gmail and Calendar requests and reads Gmail answers.
 * validate_change checks a Change against the rules for its service and operation. It uses
 * encode_item_id for calendar and item ids, RFC 3339 parsing for event times, and separate rules
 * for message ids and recipients. build_gmail_raw_message writes a plain-text MIME message and
 * base64url-encodes it whole. gmail_plain_text and gmail_header pull text and header values out of
 * a message's JSON, and the search helpers turn SearchItem values into JSON.
 */
#include "src/connections/google_requests.h"

#include "common/encoding/base64.h"
#include "common/encoding/url_encoding.h"
#include "common/failure.h"
#include "common/text/utf8.h"
#include "common/time/rfc3339.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::connections {

using mirel::fail;

namespace {

namespace sentences = mirel_desktop_lib::sentences;

// Limits: item ids in bytes, Gmail message ids in hex digits, titles in Unicode scalar values,
// bodies and recipients in bytes, the nesting depth of message parts, and the length of each
// base64 body line.
constexpr std::size_t kMaxItemIdBytes = 1024;
constexpr std::size_t kMaxMessageIdDigits = 128;
constexpr std::size_t kMaxTitleCharacters = 200;
constexpr std::size_t kMaxBodyBytes = 100000;
constexpr std::size_t kMaxRecipientBytes = 254;
constexpr std::size_t kMaxPartDepth = 20;
constexpr std::size_t kBodyLineLength = 76;

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, written C2 80 to
// C2 9F in UTF-8).
bool holds_control_character(std::string_view id)
{
    for (std::size_t i = 0; i < id.size(); ++i) {
        const auto c = static_cast<unsigned char>(id[i]);
        if (c < 0x20 || c == 0x7F)
            return true;
        // A C2 byte at the very end is not flagged, since a C1 control needs its second byte.
        if (c == 0xC2 && i + 1 < id.size()) {
            const auto next = static_cast<unsigned char>(id[i + 1]);
            if (next >= 0x80 && next <= 0x9F)
                return true;
        }
    }
    return false;
}

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Non-empty, at most 128 characters, all hexadecimal in either case.
bool valid_message_id(std::string_view id)
{
    if (id.empty() || id.size() > kMaxMessageIdDigits)
        return false;
    for (char c : id) {
        if (!is_hex_digit(c))
            return false;
    }
    return true;
}

// Accepts one bare address of at most 254 bytes. It needs exactly one "@", not at either end, and
// no whitespace, non-ASCII bytes, angle brackets, commas, semicolons or quotes.
bool valid_recipient(std::string_view recipient)
{
    if (recipient.size() > kMaxRecipientBytes || recipient.empty())
        return false;
    int at_signs = 0;
    for (char ch : recipient) {
        const auto c = static_cast<unsigned char>(ch);
        // Non-ASCII, and ASCII's white space (tab to carriage return, space).
        if (c >= 0x80 || (c >= 0x09 && c <= 0x0D) || c == ' ')
            return false;
        if (c == '<' || c == '>' || c == ',' || c == ';' || c == '"')
            return false;
        at_signs += c == '@' ? 1 : 0;
    }
    return at_signs == 1 && recipient.front() != '@' && recipient.back() != '@';
}

// The calendar id is always checked; the item id only on update. Start and end must parse as RFC
// 3339, and end must come strictly after start, so equal times fail.
[[nodiscard]] tl::expected<void, std::string> validate_event(std::string_view operation, const Change& change)
{
    if (!encode_item_id(change.calendar))
        return fail(sentences::kInvalidGoogleItemId);
    if (operation == "update" && !encode_item_id(change.itemId))
        return fail(sentences::kInvalidGoogleItemId);
    auto start = mirel::parseRfc3339(change.start);
    if (!start)
        return fail(sentences::kEnterStartTime);
    auto end = mirel::parseRfc3339(change.end);
    if (!end)
        return fail(sentences::kEnterEndTime);
    if (!(*start < *end))
        return fail(sentences::kEventMustEndAfterStart);
    return {};
}

// Breaks the base64 text into 76-character lines joined by CRLF, with none after the last. For
// example, 100 characters give lines of 76 and 24. Empty input gives an empty string.
std::string base64_lines(std::string_view bytes)
{
    const std::string encoded = mirel::base64Encode(bytes);
    std::string out;
    for (std::size_t at = 0; at < encoded.size(); at += kBodyLineLength) {
        if (at > 0)
            out += "\r\n";
        out += encoded.substr(at, kBodyLineLength);
    }
    return out;
}

// Only A to Z are folded, so bytes outside ASCII compare exactly.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

// Rejects empty and over-long ids, "." and "..", which would change the path, and ids with control
// characters. Other ids are percent-encoded as one path segment.
tl::expected<std::string, std::string> encode_item_id(std::string_view id)
{
    if (id.empty() || id.size() > kMaxItemIdBytes || id == "." || id == ".." || holds_control_character(id))
        return fail(sentences::kInvalidGoogleItemId);
    return mirel::percentEncodePathSegment(id);
}

// Marking a Gmail message read needs only a message id and skips the title rules. Every other
// operation needs a non-blank title of at most 200 scalar values and a body of at most 100000
// bytes, then its own check. A known service with any other operation, such as mark_read on
// calendar, is not supported.
tl::expected<void, std::string> validate_change(std::string_view service, const Change& change)
{
    if (service == "gmail" && change.operation == "mark_read") {
        if (!valid_message_id(change.itemId))
            return fail(sentences::kInvalidGmailMessageId);
        return {};
    }
    if (service != "gmail" && service != "calendar")
        return fail(sentences::kUnknownConnection);
    if (mirel::isBlank(change.title) || mirel::countScalarValues(change.title) > kMaxTitleCharacters
        || change.body.size() > kMaxBodyBytes)
        return fail(sentences::kEnterTitleAndText);
    if (service == "calendar" && (change.operation == "create" || change.operation == "update"))
        return validate_event(change.operation, change);
    if (service == "gmail" && change.operation == "send") {
        if (!valid_recipient(change.recipient))
            return fail(sentences::kEnterOneRecipient);
        return {};
    }
    return fail(sentences::kOperationNotSupported);
}

std::string build_gmail_raw_message(const Change& change)
{
    // The subject is base64 inside an RFC 2047 encoded word, so any UTF-8 title fits. A blank CRLF
    // line ends the headers, and the body follows as base64 in 76-character lines.
    const std::string message = "To: " + change.recipient + "\r\nSubject: =?UTF-8?B?" + mirel::base64Encode(change.title)
        + "?=\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: "
          "base64\r\n\r\n"
        + base64_lines(change.body);
    // The whole message, headers included, is base64url-encoded.
    return mirel::base64UrlEncode(
        std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
}

// A text/plain part whose body data decodes gives that text. Otherwise the non-empty texts of its
// child parts, each searched the same way, are joined with newlines. Parts nested deeper than 20
// levels, or parts that are not objects, give empty text.
std::string gmail_plain_text(const nlohmann::json& part, std::size_t depth)
{
    if (depth > kMaxPartDepth || !part.is_object())
        return {};
    auto mime_type = part.find("mimeType");
    auto body = part.find("body");
    if (mime_type != part.end() && mime_type->is_string() && mime_type->get_ref<const std::string&>() == "text/plain"
        && body != part.end() && body->is_object()) {
        auto data = body->find("data");
        if (data != body->end() && data->is_string()) {
            std::string_view text = data->get_ref<const std::string&>();
            // Trailing "=" padding is dropped before strict base64url decoding, and invalid UTF-8
            // in the result is replaced. If decoding fails, the child parts are searched instead.
            while (!text.empty() && text.back() == '=')
                text.remove_suffix(1);
            if (auto bytes = mirel::base64UrlDecodeStrict(text))
                return mirel::replaceInvalidUtf8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        }
    }
    auto parts = part.find("parts");
    if (parts == part.end() || !parts->is_array())
        return {};
    std::string joined;
    bool first = true;
    for (const nlohmann::json& child : *parts) {
        std::string text = gmail_plain_text(child, depth + 1);
        if (text.empty())
            continue;
        if (!first)
            joined += '\n';
        joined += text;
        first = false;
    }
    return joined;
}

// Returns the value of the first header whose name matches, ignoring ASCII case. If that header
// has no string value, the result is empty even when a later header matches. Null or non-array
// headers give an empty string.
std::string gmail_header(const nlohmann::json* headers, std::string_view name)
{
    if (!headers || !headers->is_array())
        return {};
    for (const nlohmann::json& header : *headers) {
        if (!header.is_object())
            continue;
        auto found = header.find("name");
        if (found == header.end() || !found->is_string()
            || !ascii_equal_ignoring_case(found->get_ref<const std::string&>(), name))
            continue;
        auto value = header.find("value");
        return value != header.end() && value->is_string() ? value->get<std::string>() : std::string();
    }
    return {};
}

// One search result as an object with detail, id and title.
nlohmann::json search_item_json(const SearchItem& item)
{
    return {{"detail", item.detail}, {"id", item.id}, {"title", item.title}};
}

// Always returns an array; it is empty when there are no items.
nlohmann::json search_items_json(const std::vector<SearchItem>& items)
{
    nlohmann::json list = nlohmann::json::array();
    for (const SearchItem& item : items)
        list.push_back(search_item_json(item));
    return list;
}

// The calendar invalid-response sentence as an owned string.
std::string invalid_calendar_response()
{
    return std::string(sentences::kInvalidCalendarResponse);
}

} // namespace mirel_desktop_lib::connections
