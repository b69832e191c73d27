#pragma once
// The list of models in force: the shipped catalog, or a signed remote
// catalog fetched at most every six hours and cached in "catalog-cache",
// with installed models of earlier releases kept at their revision.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "native/llama/CatalogSource.h"
#include "native/llama/Model.h"

namespace mirel::llama {

class RemoteCatalog {
public:
    // Obtains the envelope bytes from an address.
    using Fetch = std::function<tl::expected<std::string, std::string>(const std::string& address)>;

    RemoteCatalog(std::vector<Model> bundled, std::optional<CatalogSource> source, std::filesystem::path directory);

    // The list in force; never fails. Updates `origin`, the last attempt and
    // the cache files as it goes.
    std::vector<Model> resolve(const std::filesystem::path& root);

    // "bundled", "cached" or "remote": where the last resolved list came from.
    const std::string& origin() const { return origin_; }
    const std::optional<CatalogSource>& source() const { return source_; }

    Fetch fetch;

private:
    std::vector<Model> bundled_;
    std::optional<CatalogSource> source_;
    std::filesystem::path directory_;
    std::string origin_ = "bundled";
};

} // namespace mirel::llama
