#pragma once
// What a Google connection may do, read from the scopes the user granted.
// A scope counts only as Google's full scope URL, one white-space separated
// token, byte for byte: a near miss (a trailing slash, another case) is not
// a grant.

#include <string_view>

#include "src/agent_tools/tool_definitions.h"

namespace mirel_desktop_lib::connections {

using agent_tools::Capabilities;

// The prefix of every full Google scope URL.
inline constexpr std::string_view kScopePrefix = "https://www.googleapis.com/auth/";

// True when `scope_text` holds the full URL of the short scope name (for
// example "gmail.send") as one token.
bool scope_granted(std::string_view scope_text, std::string_view short_name);

// The flags of "gmail" or "calendar" (exactly so spelled) under
// `scope_text`; another service has none.
Capabilities granted_capabilities(std::string_view service, std::string_view scope_text);

} // namespace mirel_desktop_lib::connections
