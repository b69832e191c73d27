/*
 * Turns registry response bodies into plugin data; the only network use is the manifest fetch at
 * the end. Every body first passes a nesting-depth check and a non-throwing parse. Field readers
 * then return pointers into the parsed tree, or null, so a field of the wrong type reads as
 * absent. The listing reader keeps the valid identifiers taken from "<id>.json" names. The
 * manifest reader ranks versions by number and picks the newest one with a macOS arm64 artifact.
 * It vets only that artifact's address and checksum before filling a Plugin.
 */
#include "src/plugins/manifest.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/failure.h"
#include "common/json/json_depth.h"
#include "src/plugins/registry.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::plugins {

using mirel::fail;

namespace sentences = mirel_desktop_lib::sentences;
using nlohmann::json;

namespace {

// Registry documents are a few levels deep; deeper ones are refused before
// the parser recurses into them.
constexpr std::size_t kMaxDepth = 128;

std::optional<json> parse(std::string_view body)
{
    // The depth check runs on the raw text, so a body of deeply nested brackets is refused before
    // the recursive parser ever sees it.
    if (!mirel::jsonDepthWithin(body, kMaxDepth))
        return std::nullopt;
    // With exceptions off, malformed JSON comes back as a discarded value instead of throwing.
    json parsed = json::parse(body, nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

// The text under `key`; none when it is absent or of another type.
const std::string* text(const json& object, const char* key)
{
    // Any element of an array can be passed here unchecked: a non-object simply has no fields.
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    // The pointer aims into `object`, so it is valid only while that parsed tree lives.
    return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// Same contract as text, but for an array: absent or of another type gives null.
const json* array(const json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found != object.end() && found->is_array() ? &*found : nullptr;
}

using Version = std::array<std::uint64_t, 3>;

// One part: an optional "+", then decimal digits up to 2^64 - 1.
std::optional<std::uint64_t> version_number(std::string_view part)
{
    // A leading "+" is dropped, so "+1" reads as 1. A lone "+" leaves an empty part, which is
    // refused.
    if (!part.empty() && part.front() == '+')
        part.remove_prefix(1);
    if (part.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : part) {
        if (c < '0' || c > '9')
            return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Rejects before multiplying would wrap. With value 1844674407370955161 and digit 5,
        // (2^64-1-5)/10 equals value, so 18446744073709551615 is accepted. Digit 6 gives
        // 1844674407370955160, which is less than value, so it is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<Version> parse_version(std::string_view text)
{
    Version version{};
    for (std::size_t index = 0; index < 3; ++index) {
        std::size_t dot = text.find('.');
        if ((index < 2) != (dot != std::string_view::npos))
            return std::nullopt;
        auto number = version_number(text.substr(0, dot));
        if (!number)
            return std::nullopt;
        version[index] = *number;
        // After the third part the rest is empty. An empty part, as in "1..3" or "1.2.", fails in
        // version_number.
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    return version;
}

// Either letter case passes here; read_plugin_manifest lowers the letters afterwards.
bool is_sha256_text(std::string_view text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

bool is_this_system(const json& artifact)
{
    const std::string* os = text(artifact, "os");
    const std::string* arch = text(artifact, "arch");
    // Exact, case-sensitive match, so "macOS" or "x86_64" does not count.
    return os && arch && *os == "macos" && *arch == "arm64";
}

// Reads the tools under capabilities.tools. A missing or mistyped container gives no tools. An
// entry without a string name is skipped, and a missing description becomes empty.
std::vector<Tool> tools_of(const json& manifest)
{
    std::vector<Tool> tools;
    auto capabilities = manifest.find("capabilities");
    if (capabilities == manifest.end() || !capabilities->is_object())
        return tools;
    const json* list = array(*capabilities, "tools");
    if (!list)
        return tools;
    for (const json& tool : *list) {
        const std::string* name = text(tool, "name");
        if (!name)
            continue;
        const std::string* description = text(tool, "description");
        tools.push_back({*name, description ? *description : std::string()});
    }
    return tools;
}

} // namespace

tl::expected<std::vector<std::string>, std::string> read_registry_listing(std::string_view body)
{
    auto listing = parse(body);
    if (!listing)
        return fail(sentences::kInvalidRegistryResponse);
    if (!listing->is_array())
        return fail(sentences::kInvalidPluginCatalog);
    // The limit counts every element, including those skipped below. So 201 elements fail even if
    // only one is a plugin record.
    if (listing->size() > kMaxListingEntries)
        return fail(sentences::kRegistryTooManyEntries);
    std::vector<std::string> ids;
    for (const json& element : *listing) {
        const std::string* name = text(element, "name");
        if (!name || !name->ends_with(".json"))
            continue;
        // Drops the five characters of ".json". The suffix test is case-sensitive, so "C.JSON" is
        // skipped. A bare ".json" leaves an empty stem, which fails the identifier rule.
        std::string_view stem = std::string_view(*name).substr(0, name->size() - 5);
        if (is_valid_plugin_id(stem))
            ids.emplace_back(stem);
    }
    return ids;
}

tl::expected<Plugin, std::string> read_plugin_manifest(std::string_view body, std::string_view requested)
{
    auto manifest = parse(body);
    if (!manifest)
        return fail(sentences::kInvalidRegistryManifest);
    const std::string* id = text(*manifest, "plugin_id");
    if (!id || !is_valid_plugin_id(*id))
        return fail(sentences::kInvalidPluginIdentifier);
    const json* versions = array(*manifest, "versions");
    if (!versions)
        return fail(sentences::kPluginHasNoVersions);

    // Holds a pointer into the parsed manifest, which outlives every candidate.
    struct Candidate {
        Version number;
        const json* object;
    };
    std::vector<Candidate> candidates;
    // A version whose text is missing or does not parse is dropped silently; it does not fail the
    // manifest.
    for (const json& version : *versions) {
        const std::string* written = text(version, "version");
        if (!written)
            continue;
        if (auto number = parse_version(*written))
            candidates.push_back({*number, &version});
    }
    // Sorts newest first, comparing the three numbers left to right, so 1.10.0 comes before 1.9.0.
    // Stable sorting keeps equal versions in manifest order, so the first one listed wins.
    std::stable_sort(candidates.begin(), candidates.end(),
        [](const Candidate& a, const Candidate& b) { return a.number > b.number; });

    const json* chosenVersion = nullptr;
    const json* chosenArtifact = nullptr;
    // The newest version with any macOS arm64 artifact is chosen, and within it the first such
    // artifact.
    for (const Candidate& candidate : candidates) {
        const json* artifacts = array(*candidate.object, "artifacts");
        if (!artifacts)
            continue;
        auto match = std::find_if(artifacts->begin(), artifacts->end(), is_this_system);
        if (match != artifacts->end()) {
            chosenVersion = candidate.object;
            chosenArtifact = &*match;
            break;
        }
    }
    if (!chosenArtifact)
        return fail(sentences::kNoAppleSiliconArchive);

    // The chosen artifact decides: a broken one is not replaced by an older
    // version's, which the user would not expect to get.
    const std::string* url = text(*chosenArtifact, "url");
    if (!url)
        return fail(sentences::kMissingArchiveUrl);
    auto parsed = parse_plugin_url(*url);
    if (!parsed)
        return fail(sentences::kInvalidArchiveUrl);
    // Beyond the general URL rule, the archive must sit on the web host under a release download
    // path. A raw-file address or a source archive is refused.
    if (!is_allowed_plugin_url(*parsed) || parsed->host != kRegistryHosts.web
        || parsed->path.find("/releases/download/") == std::string::npos)
        return fail(sentences::kUnsupportedReleaseSource);
    const std::string* sha256 = text(*chosenArtifact, "sha256");
    if (!sha256 || !is_sha256_text(*sha256))
        return fail(sentences::kMissingArchiveChecksum);

    Plugin plugin;
    plugin.id = *id;
    const std::string* name = text(*manifest, "name");
    plugin.name = name ? *name : *id;
    const std::string* description = text(*manifest, "description");
    plugin.description = description ? *description : std::string();
    const std::string* license = text(*manifest, "license");
    plugin.license = license ? *license : std::string("Unspecified");
    // at() cannot fail here: only versions with a string "version" became candidates.
    plugin.version = chosenVersion->at("version").get<std::string>();
    plugin.url = *url;
    plugin.sha256 = *sha256;
    // Stored in lower case, so checksums compare equal whatever case the manifest used.
    std::transform(plugin.sha256.begin(), plugin.sha256.end(), plugin.sha256.begin(),
        [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
    plugin.tools = tools_of(*manifest);
    // This check comes last, so a well-formed manifest for another plugin still fails, with the
    // mismatch sentence.
    if (plugin.id != requested)
        return fail(sentences::kManifestIdentifierMismatch);
    return plugin;
}

tl::expected<Plugin, std::string> fetch_plugin_manifest(const PluginHttpClient& client, std::string_view id)
{
    // The identifier is checked before it becomes part of the manifest address.
    if (!is_valid_plugin_id(id))
        return fail(sentences::kInvalidPluginIdentifier);
    auto body = fetch_plugin_bytes(client, plugin_manifest_url(id), kMaxManifestBytes);
    // The fetch's own failure sentence is passed on unchanged.
    if (!body)
        return tl::make_unexpected(body.error());
    return read_plugin_manifest(*body, id);
}

} // namespace mirel_desktop_lib::plugins
