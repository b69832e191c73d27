/*
 * Looks an asset up by exact path and Brotli-decompresses it into a buffer of its recorded size.
 * It picks a MIME type from the path's extension. For HTML, it inserts a Content-Security-Policy
 * meta element right after "<head>". page_policy builds that policy beforehand by appending the
 * build's script hashes to its script-src directive.
 */
#include "src/shell/web/page_assets.h"

#include <brotli/decode.h>

namespace mirel_desktop_lib::shell::web {

namespace {

std::optional<std::string> decompress(const EmbeddedAsset& asset)
{
    // The recorded size serves as both the buffer size and the check. A stream that decodes to
    // more than fits is not a success. One that decodes to less leaves `size` short. Either way
    // the asset counts as damaged.
    std::string out(asset.size, '\0');
    std::size_t size = out.size();
    auto result = BrotliDecoderDecompress(
        asset.brotli.size(), asset.brotli.data(), &size, reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size)
        return std::nullopt;
    return out;
}

std::string mime_type_of(std::string_view path)
{
    struct Type {
        std::string_view extension;
        std::string_view mime;
    };
    static constexpr Type kTypes[] = {
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".css", "text/css"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".json", "application/json"},
        {".woff2", "font/woff2"},
    };
    // The first suffix that matches wins, and matching is case-sensitive, so "/a.HTML" is served
    // as application/octet-stream.
    for (const auto& type : kTypes) {
        if (path.ends_with(type.extension))
            return std::string(type.mime);
    }
    return "application/octet-stream";
}

// Attribute text: the policy holds quotes but never "<" or "&" in practice;
// escape them all the same so the element cannot be broken out of.
std::string escape_attribute(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

std::string page_policy(std::string_view policy, const std::vector<std::string>& scriptHashes)
{
    std::string out(policy);
    constexpr std::string_view kScriptSrc = "script-src";
    // Only the first "script-src" is extended, and the hashes go at the end of that directive. For
    // example, "script-src 'self'; style-src 'self'" with one hash becomes "script-src 'self'
    // 'sha256-AAA='; style-src 'self'". A policy without script-src comes back unchanged.
    auto at = out.find(kScriptSrc);
    if (at == std::string::npos)
        return out;
    auto end = out.find(';', at);
    if (end == std::string::npos)
        end = out.size();
    std::string hashes;
    for (const auto& hash : scriptHashes)
        hashes += " " + hash;
    out.insert(end, hashes);
    return out;
}

std::string with_policy_element(std::string_view html, std::string_view policy)
{
    std::string element
        = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + escape_attribute(policy) + "\" />";
    std::string out(html);
    // Only the literal "<head>" is found. A head tag with attributes, or in other letter case, is
    // missed, and the element then goes in front of the whole document.
    auto head = out.find("<head>");
    if (head == std::string::npos) {
        // A document without a head element: the policy still comes first.
        return element + out;
    }
    out.insert(head + std::string_view("<head>").size(), element);
    return out;
}

std::optional<ServedAsset> serve_asset(const AssetSet& assets, std::string_view path, std::string_view policy)
{
    for (const auto& asset : assets.assets) {
        if (asset.path != path)
            continue;
        auto bytes = decompress(asset);
        if (!bytes)
            return std::nullopt;
        ServedAsset served{mime_type_of(path), std::move(*bytes)};
        if (path.ends_with(".html"))
            served.bytes = with_policy_element(served.bytes, policy);
        return served;
    }
    return std::nullopt;
}

} // namespace mirel_desktop_lib::shell::web
