#pragma once
// The catalog record of a local model and of its files, shared by the
// shipped catalog, signed remote catalogs and "resolved-catalog.json".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace mirel::llama {

struct ModelFile {
    std::string path;
    std::int64_t size = 0;
    std::string hash;
    bool sha256 = true;
};

struct Model {
    std::string id;
    std::string name;
    std::string revision;
    std::optional<std::int64_t> maxContext;
    std::int64_t minimumMemoryGB = 0;
    std::string description;
    std::string license;
    std::int64_t downloadBytes = 0;
    std::vector<ModelFile> files;
    std::optional<std::vector<std::string>> capabilities;
    std::optional<std::vector<std::string>> voices;
    std::optional<std::int64_t> recommendedMemoryGB;
    std::optional<std::int64_t> minimumCPUCores;
    std::optional<std::int64_t> qualityRank;

    // The replacements for absent fields, applied where a field is used.
    std::vector<std::string> capabilitiesOrDefault() const { return capabilities.value_or(std::vector<std::string>{"chat"}); }
    std::int64_t recommendedMemoryOrDefault() const { return recommendedMemoryGB.value_or(minimumMemoryGB); }
    std::int64_t minimumCoresOrDefault() const { return minimumCPUCores.value_or(1); }
    std::int64_t qualityRankOrDefault() const { return qualityRank.value_or(0); }
    bool hasCapability(std::string_view capability) const;

    // The first file whose path ends in ".gguf" and does not begin with "mmproj".
    const ModelFile* weightsFile() const;
    // The first file whose path begins with "mmproj".
    const ModelFile* projectorFile() const;
    // The model's folder name: the id with every "/" replaced by "--".
    std::string folderName() const;
};

[[nodiscard]] tl::expected<Model, std::string> decodeModel(const nlohmann::json& object);
[[nodiscard]] tl::expected<std::vector<Model>, std::string> decodeModels(const nlohmann::json& array);
// Parses `text` and decodes it as an array of models.
[[nodiscard]] tl::expected<std::vector<Model>, std::string> decodeModelList(std::string_view text);

// Members in declaration order, absent optional fields left out.
nlohmann::ordered_json encodeModel(const Model& model);
// Compact JSON text of a list of models.
std::string encodeModelList(const std::vector<Model>& models);

} // namespace mirel::llama
