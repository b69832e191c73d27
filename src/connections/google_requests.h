#pragma once
// Small pure helpers around Google's Gmail and Calendar requests: an item id
// as one safe path segment, the checks of a proposed change (before it is
// shown for review and again before it is sent), the raw mail Gmail's send
// request carries, the plain text and headers of a Gmail message, and
// search results as JSON. None of them does input or output.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "src/agent_tools/action_review.h"

namespace mirel_desktop_lib::connections {

using agent_tools::Change;

// The id percent-encoded as one path segment; "Invalid Google item ID." for
// an empty id, one over 1024 bytes, "." or "..", or one holding a control
// character (below U+0020, U+007F to U+009F).
[[nodiscard]] tl::expected<std::string, std::string> encode_item_id(std::string_view id);

// Nothing when `change` may be shown and sent for `service`, else the
// sentence for the model; the first failing check decides.
[[nodiscard]] tl::expected<void, std::string> validate_change(std::string_view service, const Change& change);

// The "raw" member of Gmail's send request for a validated "send" change:
// a plain-text UTF-8 mail with the subject as one encoded word and the body
// in base64 lines of 76, the whole written in base64url without padding.
std::string build_gmail_raw_message(const Change& change);

// The readable plain text of a Gmail message part ("payload" of a message
// read in full): a text/plain part's data, else the non-empty texts of its
// parts joined by "\n"; parts more than 20 levels down are not read.
std::string gmail_plain_text(const nlohmann::json& part, std::size_t depth = 0);

// The value of the first header named `name` (ASCII case ignored), or the
// empty text; `headers` may be null.
std::string gmail_header(const nlohmann::json* headers, std::string_view name);

struct SearchItem {
    std::string id;
    std::string title;
    std::string detail;
};
nlohmann::json search_item_json(const SearchItem& item);
nlohmann::json search_items_json(const std::vector<SearchItem>& items);

std::string invalid_calendar_response();

} // namespace mirel_desktop_lib::connections
