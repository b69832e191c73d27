#include "src/shell/own_folder.h"

#include <system_error>
#include <vector>

#include "common/fs/own_folder.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::shell {

namespace {

namespace fs = std::filesystem;

// Why `folder` could not be made, in words a user can act on: the first
// part of its path that is there but is no folder (a file, or a link to
// nothing), else the system's own words.
std::string why_no_folder(const fs::path& folder, const std::error_code& failure)
{
    std::vector<fs::path> parts;
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        parts.push_back(at);
        if (at == at.parent_path())
            break;
    }
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        std::error_code error;
        auto link = fs::symlink_status(*part, error);
        if (error || !fs::exists(link))
            break; // the rest is missing: nothing stands in the way there
        if (fs::is_symlink(link) && !fs::exists(fs::status(*part, error)))
            return sentences::folder_link_goes_nowhere(part->string(), fs::read_symlink(*part, error).string());
        if (!fs::is_directory(fs::status(*part, error)))
            return sentences::file_where_folder_belongs(part->string());
    }
    return folder.string() + ": " + failure.message();
}

} // namespace

tl::expected<void, std::string> make_own_folder(const std::filesystem::path& folder)
{
    auto made = mirel::makeOwnFolder(folder);
    if (made)
        return {};
    const auto& refusal = made.error();
    switch (refusal.kind) {
    case mirel::OwnFolderRefusal::Kind::AnotherUsers:
        // The words a second start says of a folder of another user's.
        return tl::make_unexpected(sentences::hand_over_not_yours(refusal.path.string()));
    case mirel::OwnFolderRefusal::Kind::OthersMayWrite:
        return tl::make_unexpected(sentences::others_may_write(refusal.path.string()));
    case mirel::OwnFolderRefusal::Kind::NotMade:
        break;
    }
    return tl::make_unexpected(why_no_folder(refusal.path, std::error_code(refusal.error, std::system_category())));
}

} // namespace mirel_desktop_lib::shell
