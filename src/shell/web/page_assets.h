#pragma once
// The embedded page as the web host serves it: assets found by their exact
// path and decompressed on request, and the content security policy carried
// into the page document itself, since the engine's custom schemes cannot
// set response headers.

#include <optional>
#include <string>
#include <string_view>

#include "src/shell/context.h"

namespace mirel_desktop_lib::shell::web {

struct ServedAsset {
    std::string mimeType;
    std::string bytes;
};

// The policy with the build's script hashes added to script-src.
[[nodiscard]] std::string page_policy(std::string_view policy, const std::vector<std::string>& scriptHashes);

// The document with the policy as the first element of its head, so that it
// governs every script and style the document names.
[[nodiscard]] std::string with_policy_element(std::string_view html, std::string_view policy);

// The asset stored under exactly `path` ("/index.html"), decompressed; an
// HTML document carries `policy`. Nothing when the path is not stored or the
// stored bytes are damaged.
[[nodiscard]] std::optional<ServedAsset> serve_asset(
    const AssetSet& assets, std::string_view path, std::string_view policy);

} // namespace mirel_desktop_lib::shell::web
