/*
 * Builds the plugin catalog in three passes: it fetches the registry listing, then fetches every
 * listed manifest on a small pool of threads, then asks for the downloads folder and marks each
 * plugin whose record and archive are stored there. Any failure to fetch or read the listing, or
 * to get the folder, fails the whole catalog. A manifest that fails only adds to a count, which
 * becomes the warning. The plugins are sorted by their lower-cased names at the end, so the order
 * in which fetches finish does not show in the answer.
 */
#include "src/plugins/catalog.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/fs/files.h"
#include "common/text/utf8.h"
#include "src/plugins/downloads.h"
#include "src/plugins/manifest.h"
#include "src/plugins/registry.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::plugins {

namespace {

// Manifests fetched at most kManifestsInFlight at a time, started in
// listing order; outcomes in the order they finish.
std::vector<tl::expected<Plugin, std::string>> fetch_manifests(
    const PluginHttpClient& client, const std::vector<std::string>& ids)
{
    // Guards both the next index to hand out and the outcomes vector that every worker appends to.
    std::mutex mutex;
    std::size_t next = 0;
    std::vector<tl::expected<Plugin, std::string>> outcomes;
    outcomes.reserve(ids.size());
    // Each worker claims the next unclaimed index under the lock and stops once all are claimed,
    // so every identifier is fetched exactly once, whichever thread takes it.
    auto work = [&] {
        for (;;) {
            std::size_t index;
            {
                std::lock_guard lock(mutex);
                if (next == ids.size())
                    return;
                index = next++;
            }
            // The fetch runs outside the lock, so up to the pool's size of requests are open at
            // once; only claiming and appending are serialized.
            auto outcome = fetch_plugin_manifest(client, ids[index]);
            std::lock_guard lock(mutex);
            outcomes.push_back(std::move(outcome));
        }
    };
    std::vector<std::jthread> workers;
    // The pool is min(kManifestsInFlight, ids.size()) threads: with 14 identifiers that is 6
    // threads, and with 2 identifiers it is 2. With no identifiers no thread is started.
    for (std::size_t count = std::min(kManifestsInFlight, ids.size()); count > 0; --count) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer at once; the ones running take the rest
        }
    }
    // When no thread could be started, or there were no identifiers, the caller's thread does the
    // work itself. With zero identifiers it returns at once with no outcomes.
    if (workers.empty())
        work();
    // Destroying the jthreads joins them, so every outcome is in before the vector is returned.
    workers.clear(); // joins
    return outcomes;
}

} // namespace

bool is_plugin_downloaded(const std::filesystem::path& folder, const Plugin& plugin)
{
    // A missing or unreadable record means the plugin is not downloaded; no error is reported.
    auto record = mirel::readWholeFile(folder / plugin_record_name(plugin.id));
    if (!record)
        return false;
    auto stored = parse_stored_plugin(*record);
    // The stored record must name the same version and checksum as the catalog entry, so a record
    // left by an older version counts as not downloaded.
    if (!stored || stored->version != plugin.version || stored->sha256 != plugin.sha256)
        return false;
    std::error_code error;
    // The error_code overload turns a failed check into false instead of an exception.
    // is_regular_file follows a symbolic link, so a link to a directory does not count.
    return std::filesystem::is_regular_file(folder / plugin_archive_name(plugin), error);
}

tl::expected<Catalog, std::string> read_plugin_catalog(const PluginHttpClient& client, const FolderSource& folder)
{
    auto listing = fetch_plugin_bytes(client, registry_listing_url(), kMaxListingBytes);
    if (!listing)
        return tl::make_unexpected(listing.error());
    auto ids = read_registry_listing(*listing);
    if (!ids)
        return tl::make_unexpected(ids.error());
    auto outcomes = fetch_manifests(client, *ids);
    // The folder is asked for only after every manifest has been fetched, so its failure discards
    // a catalog that was already fetched.
    auto downloads = folder();
    if (!downloads)
        return tl::make_unexpected(downloads.error());

    Catalog catalog;
    std::size_t failed = 0;
    for (auto& outcome : outcomes) {
        if (outcome)
            catalog.plugins.push_back(std::move(*outcome));
        else
            ++failed;
    }
    // Marking uses the folder's path at this moment; nothing here creates the folder, and a
    // missing folder simply marks every plugin as not downloaded.
    for (Plugin& plugin : catalog.plugins)
        plugin.downloaded = is_plugin_downloaded(*downloads, plugin);

    std::vector<std::pair<std::string, Plugin>> keyed;
    keyed.reserve(catalog.plugins.size());
    for (Plugin& plugin : catalog.plugins)
        keyed.emplace_back(mirel::toLowerCaseFull(plugin.name), std::move(plugin));
    // std::string compares bytes as unsigned, which is the order of UTF-8.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    catalog.plugins.clear();
    for (auto& entry : keyed)
        catalog.plugins.push_back(std::move(entry.second));
    if (failed > 0)
        catalog.warning = sentences::catalog_entries_failed(failed);
    return catalog;
}

tl::expected<Catalog, std::string> fetch_plugin_catalog(const shell::AppHandle& app)
{
    auto client = plugin_http_client();
    if (!client)
        return tl::make_unexpected(client.error());
    return read_plugin_catalog(*client, [&app] { return plugin_downloads_dir(app); });
}

std::string serialize_catalog(const Catalog& catalog)
{
    std::string text = "{\"plugins\":[";
    for (std::size_t index = 0; index < catalog.plugins.size(); ++index) {
        if (index > 0)
            text += ',';
        text += serialize_plugin(catalog.plugins[index]);
    }
    text += "],\"warning\":";
    // The warning goes through the JSON library so that its quotes and control characters are
    // escaped; without a warning the key is written as null.
    text += catalog.warning ? nlohmann::json(*catalog.warning).dump() : std::string("null");
    text += '}';
    return text;
}

shell::Answer plugin_catalog(const shell::CommandCall& call, const shell::Arguments&)
{
    auto catalog = fetch_plugin_catalog(call.app);
    if (!catalog)
        return tl::make_unexpected(catalog.error());
    // The page reads the keys in their fixed order.
    auto answer = nlohmann::ordered_json::parse(serialize_catalog(*catalog));
    call.resolver.resolve_ordered(answer);
    return nlohmann::json(answer);
}

} // namespace mirel_desktop_lib::plugins
