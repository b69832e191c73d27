/*
 * Decodes the catalog's two JSON layers. The envelope object holds payload and signature strings.
 * The payload object holds three integer versions and a models value. Both layers go through
 * parseObject, which names the layer when the text is not JSON or not an object. Field errors from
 * fields::required and decodeModels are passed on unchanged, and the first failure returns at
 * once.
 */
#include "native/llama/CatalogEnvelope.h"

#include <nlohmann/json.hpp>

#include "common/json/fields.h"
#include "native/llama/JsonText.h"

namespace mirel::llama {

namespace fields = json_fields;

namespace {

[[nodiscard]] tl::expected<nlohmann::json, std::string> parseObject(std::string_view text, std::string_view what)
{
    auto parsed = parseJsonText(text);
    if (!parsed)
        return tl::make_unexpected("The " + std::string(what) + " is not valid JSON: " + parsed.error());
    if (!parsed->is_object())
        return tl::make_unexpected("The " + std::string(what) + " is not a JSON object.");
    return parsed;
}

} // namespace

tl::expected<CatalogEnvelope, std::string> decodeCatalogEnvelope(std::string_view text)
{
    auto object = parseObject(text, "catalog envelope");
    if (!object)
        return tl::make_unexpected(object.error());
    auto payload = fields::required(*object, "payload", fields::asString);
    if (!payload)
        return tl::make_unexpected(payload.error());
    auto signature = fields::required(*object, "signature", fields::asString);
    if (!signature)
        return tl::make_unexpected(signature.error());
    // The payload is kept as a string here; decoding it is left to decodeCatalogPayload.
    return CatalogEnvelope{std::move(*payload), std::move(*signature)};
}

tl::expected<CatalogPayload, std::string> decodeCatalogPayload(std::string_view text)
{
    auto object = parseObject(text, "catalog payload");
    if (!object)
        return tl::make_unexpected(object.error());
    CatalogPayload payload;
    // Each pair ties a key to the field it fills; keys are read in this order, and the first
    // missing or non-integer one stops the decode.
    for (auto [key, target] : {std::pair{"schemaVersion", &payload.schemaVersion},
             std::pair{"catalogVersion", &payload.catalogVersion},
             std::pair{"runtimeVersion", &payload.runtimeVersion}}) {
        auto value = fields::required(*object, key, fields::asInt64);
        if (!value)
            return tl::make_unexpected(value.error());
        *target = *value;
    }
    auto models = object->find("models");
    // An explicit null is treated the same as a missing key.
    if (models == object->end() || models->is_null())
        return tl::make_unexpected(std::string("Missing value for key \"models\"."));
    auto decoded = decodeModels(*models);
    if (!decoded)
        return tl::make_unexpected(decoded.error());
    payload.models = std::move(*decoded);
    return payload;
}

} // namespace mirel::llama
