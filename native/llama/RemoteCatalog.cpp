#include "native/llama/RemoteCatalog.h"

#include <algorithm>
#include <string_view>
#include <system_error>

#include <sys/stat.h>

#include "common/fs/files.h"
#include "native/llama/CatalogValidation.h"
#include "native/llama/ModelAddress.h"
#include "native/llama/OwnModelRecord.h"
#include "native/llama/StoredFile.h"

namespace mirel::llama {

namespace {

constexpr const char* kLatestFile = "latest.json";
constexpr const char* kReleasePrefix = "release-";

// The modification time of `path`, the distant past when it cannot be read.
Clock::Wall::time_point modificationTime(const std::filesystem::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return Clock::Wall::time_point::min();
    auto sinceEpoch = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return Clock::Wall::time_point(std::chrono::duration_cast<Clock::Wall::duration>(sinceEpoch));
}

// Only an address written with the exact scheme "https" and a host is
// fetched; one with spaces or control characters is not guessed at.
bool isHttpsAddress(std::string_view address)
{
    constexpr std::string_view kScheme = "https://";
    if (!address.starts_with(kScheme))
        return false;
    if (std::any_of(address.begin(), address.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; }))
        return false;
    std::string_view rest = address.substr(kScheme.size());
    return !rest.empty() && rest.find_first_of("/?#") != 0;
}

} // namespace

RemoteCatalog::RemoteCatalog(std::vector<Model> bundled, std::optional<CatalogSource> source,
    std::filesystem::path directory, const Clock& clock)
    : bundled_(std::move(bundled))
    , source_(std::move(source))
    , directory_(std::move(directory))
    , clock_(clock)
{
}

std::vector<Model> RemoteCatalog::resolve(const std::filesystem::path& root)
{
    // Without a source the shipped list rules and nothing is written.
    if (!source_)
        return withOwnModels(bundled_, root);

    std::error_code ignored;
    std::filesystem::create_directories(directory_, ignored);

    std::optional<Cached> cached;
    if (auto bytes = readStoredFile(directory_ / kLatestFile)) {
        if (auto payload = CatalogValidation::decode(*bytes, *source_))
            cached = Cached{payload->catalogVersion, std::move(payload->models)};
    }
    origin_ = cached ? "cached" : "bundled";

    auto since = std::max(modificationTime(directory_ / kLatestFile), lastAttempt_);
    // Compared this way round so that the distant past cannot overflow.
    std::optional<std::vector<Model>> refreshed;
    if (since < clock_.wallNow() - kRefreshInterval)
        refreshed = refresh(cached);

    std::vector<Model> list = refreshed ? std::move(*refreshed) : cached ? std::move(cached->models) : bundled_;
    return withOwnModels(keepInstalledRevisions(std::move(list), root), root);
}

std::optional<std::vector<Model>> RemoteCatalog::refresh(const std::optional<Cached>& cached)
{
    // Whatever follows, the next attempt waits its six hours.
    lastAttempt_ = clock_.wallNow();

    if (!isHttpsAddress(source_->url))
        return std::nullopt;
    if (!fetch)
        return std::nullopt;
    auto bytes = fetch(source_->url);
    if (!bytes)
        return std::nullopt;
    auto payload = CatalogValidation::decode(*bytes, *source_);
    if (!payload)
        return std::nullopt;
    // An older release never replaces a newer one; the same release may be
    // signed again.
    if (cached && payload->catalogVersion < cached->catalogVersion)
        return std::nullopt;
    if (cached) {
        if (auto previous = readStoredFile(directory_ / kLatestFile)) {
            auto archive = directory_ / (kReleasePrefix + std::to_string(cached->catalogVersion) + ".json");
            // Without its archive the old release would be lost: keep it in force.
            if (!writeFileAtomically(archive, *previous))
                return std::nullopt;
        }
    }
    if (!writeFileAtomically(directory_ / kLatestFile, *bytes))
        return std::nullopt;
    origin_ = "remote";
    return std::move(payload->models);
}

std::vector<Model> RemoteCatalog::archivedModels() const
{
    std::vector<Model> models;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(directory_, error), end; !error && entry != end;
         entry.increment(error)) {
        if (!entry->path().filename().string().starts_with(kReleasePrefix))
            continue;
        auto bytes = readStoredFile(entry->path());
        if (!bytes)
            continue;
        // An archived release must still verify against today's key.
        auto payload = CatalogValidation::decode(*bytes, *source_);
        if (!payload)
            continue;
        std::move(payload->models.begin(), payload->models.end(), std::back_inserter(models));
    }
    return models;
}

std::vector<Model> RemoteCatalog::knownEntriesOf(const std::string& id) const
{
    std::vector<Model> known = bundled_;
    if (source_) {
        auto archived = archivedModels();
        std::move(archived.begin(), archived.end(), std::back_inserter(known));
        if (auto bytes = readStoredFile(directory_ / kLatestFile)) {
            if (auto payload = CatalogValidation::decode(*bytes, *source_))
                std::move(payload->models.begin(), payload->models.end(), std::back_inserter(known));
        }
    }
    std::erase_if(known, [&](const Model& model) { return model.id != id; });
    return known;
}

std::vector<Model> RemoteCatalog::keepInstalledRevisions(std::vector<Model> list, const std::filesystem::path& root) const
{
    std::vector<Model> candidates = archivedModels();
    candidates.insert(candidates.end(), bundled_.begin(), bundled_.end());

    for (auto& candidate : candidates) {
        // A shipped id such as ".." must not send us reading outside the root.
        if (!hasValidAddress(candidate))
            continue;
        auto installed = readStoredFile(root / candidate.folderName() / ".installed");
        if (!installed || *installed != candidate.revision)
            continue;
        bool listed = std::any_of(list.begin(), list.end(), [&](const Model& model) {
            return model.id == candidate.id && model.revision == candidate.revision;
        });
        if (listed)
            continue;
        std::erase_if(list, [&](const Model& model) { return model.id == candidate.id; });
        list.push_back(std::move(candidate));
    }
    return list;
}

} // namespace mirel::llama
