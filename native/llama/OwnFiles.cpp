/*
 * Decides which entries of a model's folder belong to Mirel. OwnFiles gathers the marker names,
 * the script folder's files, every plain catalog path with all sizes the known entries give it,
 * and the ".downloaded" record. owns() then tests one lstat result against those sets.
 * recordDownloadedFile updates that record by reading it, setting one path and rewriting it
 * atomically.
 */
#include "native/llama/OwnFiles.h"

#include <algorithm>
#include <optional>

#include "common/fs/files.h"
#include "common/json/json_lines.h"
#include "native/llama/JsonText.h"
#include "native/llama/ModelAddress.h"
#include "native/llama/OwnModelRecord.h"

namespace mirel::llama {

namespace {

// What the script keeps in its folder.
constexpr const char* kScriptFolderFiles[] = {"mark", "link", "installed", "record"};

// The name of the folder ".own-model" names in `folder`, when the script
// made it there and marked it: its "mark" holds its device, inode and name,
// which a folder of the user's at that name, or a copy, does not match.
std::optional<std::string> scriptFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    const std::string name = std::filesystem::read_symlink(folder / kOwnModelFolderLink, error).string();
    const std::string_view prefix = kOwnModelFolderPrefix;
    // The link target must be a single path component that starts with the prefix and is longer
    // than it.
    if (error || name.size() <= prefix.size() || !name.starts_with(prefix) || name.find('/') != std::string::npos)
        return std::nullopt;
    struct stat info {};
    struct stat markInfo {};
    // lstat is used so that neither the folder nor its mark may be a link.
    if (::lstat((folder / name).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)
        || ::lstat((folder / name / "mark").c_str(), &markInfo) != 0 || !S_ISREG(markInfo.st_mode))
        return std::nullopt;
    auto mark = readRegularFile(folder / name / "mark", 128);
    // The mark must read exactly "<device> <inode> <name>" of the folder. At most 128 bytes are
    // read, and a copy of the folder gets another inode.
    if (!mark || *mark != std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) + " " + name)
        return std::nullopt;
    return name;
}

} // namespace

OwnFiles::OwnFiles(const std::filesystem::path& folder, const std::vector<Model>& entries)
    : paths_{kInstalledMarker, kDownloadRecord, kOwnModelRecordFile, kOwnModelFolderLink}
    , recorded_(readObjectOfIntegers(folder / kDownloadRecord))
{
    if (auto script = scriptFolder(folder)) {
        for (const char* file : kScriptFolderFiles) {
            paths_.push_back(*script + "/" + file);
            scriptFiles_.insert(paths_.back());
        }
    }
    for (const auto& entry : entries) {
        for (const auto& file : entry.files) {
            // The shipped catalog is not checked on arrival.
            if (!isPlainRelativePath(file.path))
                continue;
            // A path shared by several entries is listed once, at its first place, while its sizes
            // from every entry are collected.
            if (std::find(paths_.begin(), paths_.end(), file.path) == paths_.end())
                paths_.push_back(file.path);
            catalogSizes_[file.path].insert(file.size);
        }
    }
}

bool OwnFiles::owns(const std::string& path, const struct stat& info) const
{
    // A link counts as Mirel's whatever it points to, since removing it loses no data.
    if (S_ISLNK(info.st_mode))
        return true;
    if (!S_ISREG(info.st_mode))
        return false;
    if (path == kInstalledMarker || path == kDownloadRecord || path == kOwnModelRecordFile
        || scriptFiles_.contains(path))
        return true;
    const std::int64_t size = info.st_size;
    // The recorded size must equal the size now. For example, a record of 3 for a file that is now
    // 4 bytes falls through to the catalog sizes.
    if (auto recorded = recorded_.find(path); recorded != recorded_.end() && recorded->second == size)
        return true;
    auto sizes = catalogSizes_.find(path);
    return sizes != catalogSizes_.end() && sizes->second.contains(size);
}

tl::expected<void, std::string> recordDownloadedFile(
    const std::filesystem::path& folder, const std::string& path, std::int64_t size)
{
    auto recorded = readObjectOfIntegers(folder / kDownloadRecord);
    // An existing entry for the same path is overwritten; other entries are kept.
    recorded[path] = size;
    return writeFileAtomically(folder / kDownloadRecord, toCompactJson(nlohmann::json(recorded)));
}

} // namespace mirel::llama
