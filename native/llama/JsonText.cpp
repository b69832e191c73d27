#include "native/llama/JsonText.h"

#include "common/json/json_depth.h"

namespace mirel::llama {

tl::expected<nlohmann::json, std::string> parseJsonText(std::string_view text)
{
    if (!jsonDepthWithin(text, kMaxJsonDepth))
        return tl::make_unexpected("nested more than " + std::to_string(kMaxJsonDepth) + " levels deep");
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        return tl::make_unexpected(std::string(error.what()));
    }
}

nlohmann::json parseJsonOrDiscarded(std::string_view text)
{
    if (!jsonDepthWithin(text, kMaxJsonDepth))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, false);
}

} // namespace mirel::llama
