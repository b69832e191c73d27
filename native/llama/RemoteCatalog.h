#pragma once
// The list of models in force: the shipped catalog, or a signed remote
// catalog fetched at most every six hours and cached in "catalog-cache",
// with installed models of earlier releases kept at their revision.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "common/time/clock.h"
#include "native/llama/CatalogSource.h"
#include "native/llama/Model.h"

namespace mirel::llama {

class RemoteCatalog {
public:
    // Obtains the envelope bytes from an address.
    using Fetch = std::function<tl::expected<std::string, std::string>(const std::string& address)>;

    // How long after the last attempt (or the last accepted catalog) no
    // fetch is made.
    static constexpr std::chrono::seconds kRefreshInterval{21'600};

    RemoteCatalog(std::vector<Model> bundled, std::optional<CatalogSource> source, std::filesystem::path directory,
        const Clock& clock = SystemClock::shared());

    // The list in force, with the user's own models laid over their entries
    // (OwnModelRecord.h); never fails. Updates `origin`, the last attempt
    // and the cache files as it goes.
    std::vector<Model> resolve(const std::filesystem::path& root);

    // The body of a GET of an https address: 4 s without progress or to
    // connect, 5 s for the whole transfer, no proxy, https redirects only.
    // Fails with "Catalog unavailable." (not a 200 answer, not https),
    // "Catalog too large." (more than 1,000,000 bytes) or the transfer's
    // own failure.
    [[nodiscard]] static tl::expected<std::string, std::string> download(const std::string& address);

    // Every entry for `id` in the catalogs this installation knows: the
    // shipped one, the cached one and each archived release that still
    // verifies. Their files are the names a model's folder may hold from
    // any revision that was downloaded into it.
    std::vector<Model> knownEntriesOf(const std::string& id) const;

    // "bundled", "cached" or "remote": where the last resolved list came from.
    const std::string& origin() const { return origin_; }
    const std::optional<CatalogSource>& source() const { return source_; }
    // When a fetch was last attempted in this process; the distant past at first.
    Clock::Wall::time_point lastAttempt() const { return lastAttempt_; }

    Fetch fetch = &RemoteCatalog::download;

private:
    struct Cached {
        std::int64_t catalogVersion = 0;
        std::vector<Model> models;
    };

    // The models of a newly accepted catalog, none when the refresh gave up.
    std::optional<std::vector<Model>> refresh(const std::optional<Cached>& cached);
    // The models of every archived release that still verifies.
    std::vector<Model> archivedModels() const;
    // `list` with installed models of archived releases and of the shipped
    // catalog put back at their installed revision.
    std::vector<Model> keepInstalledRevisions(std::vector<Model> list, const std::filesystem::path& root) const;

    std::vector<Model> bundled_;
    std::optional<CatalogSource> source_;
    std::filesystem::path directory_;
    const Clock& clock_;
    std::string origin_ = "bundled";
    Clock::Wall::time_point lastAttempt_ = Clock::Wall::time_point::min();
};

} // namespace mirel::llama
