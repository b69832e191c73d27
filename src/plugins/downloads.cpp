/*
 * Downloads a single plugin while holding a first-in, first-out lock. It fetches the plugin's
 * manifest again and refuses if the version is not the one the caller expected. It then fetches
 * the archive and checks its SHA-256 against the manifest, and writes the archive, then the
 * record, each through a ".part" file. The shell command hands back the stored record's text as
 * ordered JSON. Every failure before the checksum passes leaves the folder untouched.
 */
#include "src/plugins/downloads.h"

#include <nlohmann/json.hpp>

#include "common/crypto/digest.h"
#include "common/fs/files.h"
#include "src/plugins/manifest.h"
#include "src/plugins/plugin_client.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::plugins {

namespace sentences = mirel_desktop_lib::sentences;

tl::expected<std::filesystem::path, std::string> plugin_downloads_dir(const shell::AppHandle& app)
{
    // The path is derived only; a failure of the data directory is passed through as it is.
    return app->data_directory().map([](const std::filesystem::path& data) { return data / "plugin-downloads"; });
}

tl::expected<std::string, std::string> download_plugin(Downloads& downloads, std::string_view id,
    std::string_view expectedVersion,
    const std::function<tl::expected<std::filesystem::path, std::string>()>& folder)
{
    using Failure = tl::unexpected<std::string>;
    // No stop token: whoever holds the lock gives it back within its
    // requests' deadlines and two file writes.
    auto held = downloads.lock.acquire({});

    // The lock is held from here to the return. A second download therefore sends no request until
    // the first has answered, and waiters are served in the order they asked.
    auto client = plugin_http_client();
    if (!client)
        return Failure(client.error());
    auto plugin = fetch_plugin_manifest(*client, id);
    if (!plugin)
        return Failure(plugin.error());
    // Comparing the version before the archive is requested means that a catalog gone stale costs
    // no archive download.
    if (plugin->version != expectedVersion)
        return Failure(std::string(sentences::kPluginChanged));

    auto archiveClient = plugin_http_client();
    if (!archiveClient)
        return Failure(archiveClient.error());
    auto archive = fetch_plugin_bytes(*archiveClient, plugin->url, kMaxArchiveBytes);
    if (!archive)
        return Failure(archive.error());
    // The checksum is taken over the whole archive in memory; only a match lets the code go on to
    // touch the file system.
    auto checksum = mirel::sha256Hex(*archive);
    if (!checksum)
        return Failure(checksum.error());
    if (*checksum != plugin->sha256)
        return Failure(std::string(sentences::kArchiveChecksumMismatch));

    // The folder is asked for only here, after the checksum. A mismatch or a failed fetch never
    // creates the folder.
    auto target = folder();
    if (!target)
        return Failure(target.error());
    std::error_code error;
    std::filesystem::create_directories(*target, error);
    if (error)
        return Failure(mirel::systemErrorText(error.value()));
    const std::string name(id);
    // The archive is written before the record, so a failed archive write leaves no new record
    // pointing at it. The old record, if any, still names the old archive.
    if (auto written = mirel::writeFileAtomicallyThrough(*target / plugin_archive_name(*plugin),
            *target / (name + ".part"), *archive);
        !written)
        return Failure(mirel::systemErrorText(written.error()));
    // Frees the archive's buffer, which can be up to kMaxArchiveBytes (128 MiB), before the record
    // is built and written.
    archive->clear();
    archive->shrink_to_fit();

    // The stored record carries downloaded set to true, and that same text is the answer.
    plugin->downloaded = true;
    std::string record = serialize_plugin(*plugin);
    // The ".json.part" name is kept apart from the archive's ".part" name, so the two temporary
    // files never collide.
    if (auto written = mirel::writeFileAtomicallyThrough(*target / plugin_record_name(name),
            *target / (name + ".json.part"), record);
        !written)
        return Failure(mirel::systemErrorText(written.error()));
    return record;
}

shell::Answer plugin_download(
    Downloads& downloads, const shell::CommandCall& call, const shell::Arguments& arguments)
{
    auto record = download_plugin(downloads, arguments.string("id"), arguments.string("expectedVersion"),
        [&call] { return plugin_downloads_dir(call.app); });
    if (!record)
        return tl::make_unexpected(record.error());
    // The same text as the stored record, keys in their fixed order.
    auto answer = nlohmann::ordered_json::parse(*record);
    // The record is parsed as ordered JSON so the keys keep the stored record's order. The same
    // value is then returned as plain json.
    call.resolver.resolve_ordered(answer);
    return nlohmann::json(answer);
}

} // namespace mirel_desktop_lib::plugins
