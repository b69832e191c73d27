#include "native/llama/OwnModelRecord.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <system_error>

#include "common/fs/files.h"
#include "native/llama/JsonText.h"
#include "native/llama/ModelAddress.h"
#include "native/llama/Sentences.h"
#include "native/llama/StoredFile.h"

namespace mirel::llama {

namespace {

enum class Reading { Missing, Damaged, Sound };

bool isSha256Hex(const std::string& text)
{
    return text.size() == 64
        && std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A string member, or nothing for one that is absent or of another type.
std::optional<std::string> stringMember(const nlohmann::json& object, const char* name)
{
    auto found = object.find(name);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

} // namespace

std::optional<OwnModelRecord> decodeOwnModelRecord(std::string_view text)
{
    auto object = parseJsonOrDiscarded(text);
    if (!object.is_object())
        return std::nullopt;
    auto id = stringMember(object, "id");
    auto revision = stringMember(object, "revision");
    auto file = stringMember(object, "file");
    auto sha256 = stringMember(object, "sha256");
    auto size = object.find("size");
    if (!id || !revision || !file || !sha256 || size == object.end() || !size->is_number_integer())
        return std::nullopt;
    if (size->is_number_unsigned() ? size->get<std::uint64_t>() > INT64_MAX : size->get<std::int64_t>() < 0)
        return std::nullopt;
    if (!isPlainRelativePath(*file) || file->find('/') != std::string::npos || !file->ends_with(".gguf")
        || file->starts_with("mmproj") || !isSha256Hex(*sha256))
        return std::nullopt;
    return OwnModelRecord{std::move(*id), std::move(*revision), std::move(*file), size->get<std::int64_t>(),
        std::move(*sha256)};
}

namespace {

// The record in `folder`: missing, damaged (unreadable, or not as the
// script writes it), or sound. A name that leads nowhere holds none: the
// script's link through a folder that has no record yet.
std::pair<Reading, OwnModelRecord> readRecord(const std::filesystem::path& folder)
{
    std::error_code error;
    const auto place = folder / kOwnModelRecordFile;
    const auto found = std::filesystem::symlink_status(place, error);
    if (!std::filesystem::exists(found))
        return {Reading::Missing, {}};
    if (std::filesystem::is_symlink(found) && !std::filesystem::exists(std::filesystem::status(place, error)))
        return {Reading::Missing, {}};
    auto text = readStoredFile(folder / kOwnModelRecordFile);
    if (!text)
        return {Reading::Damaged, {}};
    auto record = decodeOwnModelRecord(*text);
    if (!record)
        return {Reading::Damaged, {}};
    return {Reading::Sound, std::move(*record)};
}

bool isLink(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_symlink(path, error);
}

} // namespace

std::vector<Model> withOwnModels(std::vector<Model> list, const std::filesystem::path& root)
{
    for (auto& model : list) {
        // An id such as ".." must not send us reading outside the root.
        if (!hasValidAddress(model))
            continue;
        auto folder = root / model.folderName();
        auto [reading, record] = readRecord(folder);
        // Only while the script's link stands: once the model is removed
        // the catalog's own files are what a download brings.
        if (reading != Reading::Sound || record.id != model.id || record.revision != model.revision
            || !isLink(folder / record.file))
            continue;
        model.files = {ModelFile{record.file, record.size, record.sha256, true}};
        model.downloadBytes = record.size;
        model.capabilities = std::vector<std::string>{"chat"};
        model.voices.reset();
    }
    return list;
}

std::optional<const char*> ignoredOwnModel(const Model& model, const std::filesystem::path& folder)
{
    if (!hasValidAddress(model))
        return std::nullopt;
    auto [reading, record] = readRecord(folder);
    if (reading == Reading::Damaged) {
        bool linked = std::any_of(model.files.begin(), model.files.end(),
            [&](const ModelFile& file) { return isLink(folder / file.path); });
        return linked ? std::optional(sentences::kOwnModelRecordDamaged) : std::nullopt;
    }
    if (reading == Reading::Sound && record.id == model.id && record.revision != model.revision
        && isLink(folder / record.file))
        return sentences::kOwnModelOtherRevision;
    return std::nullopt;
}

} // namespace mirel::llama
