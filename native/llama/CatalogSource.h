#pragma once
// "catalog-source.json" beside the shipped catalog: where a signed remote
// catalog lives and the key that must have signed it.

#include <filesystem>
#include <optional>
#include <string>

namespace mirel::llama {

struct CatalogSource {
    std::string url;
    std::string publicKey; // standard base64 of the raw 32-byte Ed25519 key
};

// The source in `catalogFolder`, none when the file is missing, unreadable
// or not a valid source. Never reported: without it the shipped catalog rules.
std::optional<CatalogSource> readCatalogSource(const std::filesystem::path& catalogFolder);

} // namespace mirel::llama
