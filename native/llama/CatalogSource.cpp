/*
 * Reads catalog-source.json from the given folder and yields a source only when url and publicKey
 * are both present as strings. A missing, unreadable or malformed file, or a wrong member type,
 * gives no source.
 */
#include "native/llama/CatalogSource.h"

#include <nlohmann/json.hpp>

#include "common/fs/files.h"
#include "common/json/fields.h"
#include "native/llama/JsonText.h"
#include "native/llama/StoredFile.h"

namespace mirel::llama {

std::optional<CatalogSource> readCatalogSource(const std::filesystem::path& catalogFolder)
{
    auto text = readStoredFile(catalogFolder / "catalog-source.json");
    if (!text)
        return std::nullopt;
    auto object = parseJsonOrDiscarded(*text);
    if (!object.is_object())
        return std::nullopt;
    auto url = json_fields::required(object, "url", json_fields::asString);
    auto key = json_fields::required(object, "publicKey", json_fields::asString);
    if (!url || !key)
        return std::nullopt;
    return CatalogSource{std::move(*url), std::move(*key)};
}

} // namespace mirel::llama
