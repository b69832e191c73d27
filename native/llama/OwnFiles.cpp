#include "native/llama/OwnFiles.h"

#include <algorithm>

#include "common/fs/files.h"
#include "common/json/json_lines.h"
#include "native/llama/JsonText.h"
#include "native/llama/ModelAddress.h"
#include "native/llama/OwnModelRecord.h"

namespace mirel::llama {

OwnFiles::OwnFiles(const std::filesystem::path& folder, const std::vector<Model>& entries)
    : paths_{kInstalledMarker, kDownloadRecord, kOwnModelRecordFile}
    , recorded_(readObjectOfIntegers(folder / kDownloadRecord))
{
    for (const auto& entry : entries) {
        for (const auto& file : entry.files) {
            // The shipped catalog is not checked on arrival.
            if (!isPlainRelativePath(file.path))
                continue;
            if (std::find(paths_.begin(), paths_.end(), file.path) == paths_.end())
                paths_.push_back(file.path);
            catalogSizes_[file.path].insert(file.size);
        }
    }
}

bool OwnFiles::owns(const std::string& path, const struct stat& info) const
{
    if (S_ISLNK(info.st_mode))
        return true;
    if (!S_ISREG(info.st_mode))
        return false;
    if (path == kInstalledMarker || path == kDownloadRecord || path == kOwnModelRecordFile)
        return true;
    const std::int64_t size = info.st_size;
    if (auto recorded = recorded_.find(path); recorded != recorded_.end() && recorded->second == size)
        return true;
    auto sizes = catalogSizes_.find(path);
    return sizes != catalogSizes_.end() && sizes->second.contains(size);
}

tl::expected<void, std::string> recordDownloadedFile(
    const std::filesystem::path& folder, const std::string& path, std::int64_t size)
{
    auto recorded = readObjectOfIntegers(folder / kDownloadRecord);
    recorded[path] = size;
    return writeFileAtomically(folder / kDownloadRecord, toCompactJson(nlohmann::json(recorded)));
}

} // namespace mirel::llama
