#include "native/llama/RemoteCatalog.h"

namespace mirel::llama {

RemoteCatalog::RemoteCatalog(std::vector<Model> bundled, std::optional<CatalogSource> source,
    std::filesystem::path directory)
    : bundled_(std::move(bundled))
    , source_(std::move(source))
    , directory_(std::move(directory))
{
}

std::vector<Model> RemoteCatalog::resolve(const std::filesystem::path& /*root*/)
{
    // Without a source the shipped list rules and nothing is read or written.
    // Signed remote catalogs are not fetched by this version yet, so a
    // source changes nothing either.
    return bundled_;
}

} // namespace mirel::llama
