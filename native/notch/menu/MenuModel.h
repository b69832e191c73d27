#pragma once
// One model entry of the menu ("menuModels", "menuRecommendedModels" of
// `config`), decoded strictly: the desktop owns the format, and a list with
// one entry we cannot read is kept out whole rather than shown in part.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mirel::notch {

struct MenuModel {
    std::string id;
    std::string name;
    std::vector<std::string> capabilities;
    std::string size; // a display text, e.g. "4.2 GB"
    std::optional<std::string> url;
    std::optional<std::vector<std::string>> voices;
    std::optional<std::int64_t> contextSize;
    std::optional<std::vector<std::int64_t>> contextSizes;
    std::optional<bool> loaded;
    std::optional<bool> canDownload;
    std::optional<bool> bestMatch;
    std::optional<std::string> recommendationReason;

    bool operator==(const MenuModel&) const = default;

    bool can(const std::string& capability) const;
    // The row subtitle: size, capability labels and "Best fit", joined by " · ".
    std::string summary() const;
};

// None when `entry` is not a model: a required key missing, null or of the
// wrong type, or an optional key of the wrong type (null counts as absent).
std::optional<MenuModel> decodeMenuModel(const nlohmann::json& entry);
// None when `list` is not an array or one of its entries is not a model.
std::optional<std::vector<MenuModel>> decodeMenuModels(const nlohmann::json& list);

// The label of one capability: the known ones by name, any other with each
// word capitalised ("vision" → "Vision", "tool use" → "Tool Use").
std::string capabilityLabel(const std::string& capability);

} // namespace mirel::notch
