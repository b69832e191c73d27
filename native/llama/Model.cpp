/*
 * Decodes catalog JSON into Model and ModelFile records, encodes them back, and answers lookups
 * over a model's files and id. Decoding runs every field through a Reader that keeps only the
 * first failure, so the message names the first bad field in read order. Lists of models or of
 * files stop at the first bad element. Encoding writes members in declaration order into ordered
 * JSON and leaves out unset optional fields.
 */
#include "native/llama/Model.h"

#include <algorithm>

#include "common/json/fields.h"
#include "native/llama/JsonText.h"

namespace mirel::llama {

namespace fields = json_fields;

bool Model::hasCapability(std::string_view capability) const
{
    // The defaulted vector is returned by value, so it is held here for the iterators to stay
    // valid; absent capabilities count as just "chat".
    auto all = capabilitiesOrDefault();
    return std::find(all.begin(), all.end(), capability) != all.end();
}

const ModelFile* Model::weightsFile() const
{
    for (const auto& file : files) {
        // Projector files also end in ".gguf", so they are skipped; the order of files decides
        // among several matches, e.g. ["mmproj-f16.gguf", "model-q4.gguf"] yields the second.
        if (file.path.ends_with(".gguf") && !file.path.starts_with("mmproj"))
            return &file;
    }
    return nullptr;
}

const ModelFile* Model::projectorFile() const
{
    for (const auto& file : files) {
        // The prefix is tested on the whole path, so "x/mmproj.gguf" does not match.
        if (file.path.starts_with("mmproj"))
            return &file;
    }
    return nullptr;
}

std::string Model::folderName() const
{
    std::string folder;
    // Example: "acme/m" becomes "acme--m". The id is not checked here.
    for (char c : id) {
        if (c == '/')
            folder += "--";
        else
            folder.push_back(c);
    }
    return folder;
}

namespace {

// Collects the first failure of a series of reads.
class Reader {
public:
    // Only a reference is kept, so the JSON object must outlive the Reader.
    explicit Reader(const nlohmann::json& object)
        : object_(object)
    {
    }

    template <typename T, typename Read>
    void required(const char* key, Read read, T& target)
    {
        // After a failure the remaining reads are skipped and their targets keep their defaults.
        if (!failure_.empty())
            return;
        auto value = fields::required(object_, key, read);
        if (value)
            target = std::move(*value);
        else
            failure_ = value.error();
    }

    template <typename T, typename Read>
    void optional(const char* key, Read read, std::optional<T>& target)
    {
        if (!failure_.empty())
            return;
        // The target is assigned only when the read succeeds.
        auto value = fields::optional(object_, key, read);
        if (value)
            target = std::move(*value);
        else
            failure_ = value.error();
    }

    void fail(std::string failure)
    {
        if (failure_.empty())
            failure_ = std::move(failure);
    }
    const std::string& failure() const { return failure_; }

private:
    const nlohmann::json& object_;
    std::string failure_;
};

[[nodiscard]] tl::expected<ModelFile, std::string> decodeModelFile(const nlohmann::json& object)
{
    // A non-object element is reported under the key "files", the only array this is called for.
    if (!object.is_object())
        return tl::make_unexpected(fields::wrongType("files", "an array of file records"));
    ModelFile file;
    Reader read(object);
    read.required("path", fields::asString, file.path);
    read.required("size", fields::asInt64, file.size);
    read.required("hash", fields::asString, file.hash);
    read.required("sha256", fields::asBool, file.sha256);
    if (!read.failure().empty())
        return tl::make_unexpected(read.failure());
    return file;
}

[[nodiscard]] fields::Read<std::vector<ModelFile>> asFiles(const nlohmann::json& value, std::string_view key)
{
    // The key is the one the Reader passes in, so the message names the field.
    if (!value.is_array())
        return tl::make_unexpected(fields::wrongType(key, "an array of file records"));
    std::vector<ModelFile> files;
    for (const auto& element : value) {
        auto file = decodeModelFile(element);
        // One bad file record fails the whole list.
        if (!file)
            return tl::make_unexpected(file.error());
        files.push_back(std::move(*file));
    }
    return files;
}

} // namespace

tl::expected<Model, std::string> decodeModel(const nlohmann::json& object)
{
    if (!object.is_object())
        return tl::make_unexpected(std::string("A model record is not a JSON object."));
    Model model;
    Reader read(object);
    read.required("id", fields::asString, model.id);
    read.required("name", fields::asString, model.name);
    read.required("revision", fields::asString, model.revision);
    read.optional("maxContext", fields::asInt64, model.maxContext);
    read.required("minimumMemoryGB", fields::asInt64, model.minimumMemoryGB);
    read.required("description", fields::asString, model.description);
    read.required("license", fields::asString, model.license);
    read.required("downloadBytes", fields::asInt64, model.downloadBytes);
    read.required("files", asFiles, model.files);
    read.optional("capabilities", fields::asStringArray, model.capabilities);
    read.optional("voices", fields::asStringArray, model.voices);
    read.optional("recommendedMemoryGB", fields::asInt64, model.recommendedMemoryGB);
    read.optional("minimumCPUCores", fields::asInt64, model.minimumCPUCores);
    read.optional("qualityRank", fields::asInt64, model.qualityRank);
    // Only the first failure in read order is reported; e.g. a missing "name" hides a bad "files".
    if (!read.failure().empty())
        return tl::make_unexpected(read.failure());
    return model;
}

tl::expected<std::vector<Model>, std::string> decodeModels(const nlohmann::json& array)
{
    if (!array.is_array())
        return tl::make_unexpected(std::string("The model catalog is not a JSON array."));
    std::vector<Model> models;
    models.reserve(array.size());
    for (const auto& element : array) {
        auto model = decodeModel(element);
        if (!model)
            return tl::make_unexpected(model.error());
        models.push_back(std::move(*model));
    }
    return models;
}

tl::expected<std::vector<Model>, std::string> decodeModelList(std::string_view text)
{
    auto parsed = parseJsonText(text);
    // The parser's own text follows the fixed prefix.
    if (!parsed)
        return tl::make_unexpected("The model catalog is not valid JSON: " + parsed.error());
    return decodeModels(*parsed);
}

nlohmann::ordered_json encodeModel(const Model& model)
{
    nlohmann::ordered_json out;
    out["id"] = model.id;
    out["name"] = model.name;
    out["revision"] = model.revision;
    if (model.maxContext)
        out["maxContext"] = *model.maxContext;
    out["minimumMemoryGB"] = model.minimumMemoryGB;
    out["description"] = model.description;
    out["license"] = model.license;
    out["downloadBytes"] = model.downloadBytes;
    // "files" is written even when empty, since decoding requires it.
    out["files"] = nlohmann::ordered_json::array();
    for (const auto& file : model.files) {
        nlohmann::ordered_json entry;
        entry["path"] = file.path;
        entry["size"] = file.size;
        entry["hash"] = file.hash;
        entry["sha256"] = file.sha256;
        out["files"].push_back(std::move(entry));
    }
    if (model.capabilities)
        out["capabilities"] = *model.capabilities;
    if (model.voices)
        out["voices"] = *model.voices;
    if (model.recommendedMemoryGB)
        out["recommendedMemoryGB"] = *model.recommendedMemoryGB;
    if (model.minimumCPUCores)
        out["minimumCPUCores"] = *model.minimumCPUCores;
    if (model.qualityRank)
        out["qualityRank"] = *model.qualityRank;
    return out;
}

std::string encodeModelList(const std::vector<Model>& models)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& model : models)
        array.push_back(encodeModel(model));
    // An indent of -1 gives compact one-line text, and the replace handler substitutes invalid
    // UTF-8 instead of throwing.
    return array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace mirel::llama
