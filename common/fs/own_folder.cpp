/*
 * Checks, and makes where needed, a folder that only the user may change. makeOwnFolder checks the
 * folders above the path as written, from the top down, and makes missing ones. It then makes the
 * folder owner-only, resolves links with canonical and checks again along the real path. Finally
 * it opens the real folder without following a link, checks its owner and clears the group and
 * other bits. othersMayWrite judges a folder from its mode, and counts a group-writable folder as
 * private only when its group is the owner's own.
 */
#include "common/fs/own_folder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "common/process/file_descriptor.h"

namespace mirel {

namespace {

namespace fs = std::filesystem;

tl::expected<void, OwnFolderRefusal> refusal(OwnFolderRefusal::Kind kind, fs::path path, int error = 0)
{
    return tl::make_unexpected(OwnFolderRefusal{kind, std::move(path), error});
}

bool groupIsTheOwnersAlone(uid_t owner, gid_t gid)
{
    // One 64 KiB buffer is split in halves for the user and group lookups. An entry too large for
    // its half makes the lookup fail, and the group then counts as shared.
    std::vector<char> buffer(1 << 16);
    passwd user{};
    passwd* foundUser = nullptr;
    if (::getpwuid_r(owner, &user, buffer.data(), buffer.size() / 2, &foundUser) != 0 || !foundUser)
        return false;
    group entry{};
    group* foundGroup = nullptr;
    char* groupBuffer = buffer.data() + buffer.size() / 2;
    if (::getgrgid_r(gid, &entry, groupBuffer, buffer.size() / 2, &foundGroup) != 0 || !foundGroup)
        return false;
    // For user u, group g counts as u's alone only when g is u's primary group, the group is also
    // named u, and it lists no member but u.
    if (user.pw_gid != gid || std::strcmp(entry.gr_name, user.pw_name) != 0)
        return false;
    for (char** member = entry.gr_mem; member && *member; ++member) {
        if (std::strcmp(*member, user.pw_name) != 0)
            return false;
    }
    return true;
}

// Each folder above `path`, from the top down.
std::vector<fs::path> foldersAbove(const fs::path& path)
{
    std::vector<fs::path> above;
    // /a/b/c gives /, /a, /a/b. A relative path stops at its first name, so the working folder
    // itself is not checked.
    for (fs::path at = path.parent_path(); !at.empty(); at = at.parent_path()) {
        above.insert(above.begin(), at);
        if (at == at.root_path())
            break;
    }
    return above;
}

// Only the user and the system's own owner may own a folder above, and
// only they may write it. Checked from the top down, each before anything
// is made in it; with `make`, a missing one is made (as the user's).
tl::expected<void, OwnFolderRefusal> checkFoldersAbove(const fs::path& folder, bool make)
{
    const uid_t me = ::getuid();
    for (const fs::path& above : foldersAbove(folder)) {
        struct stat status {};
        if (::stat(above.c_str(), &status) != 0) {
            const int missing = errno;
            // Only a missing folder, and only with `make`, is created. EEXIST from a folder made
            // meanwhile is accepted, and the stat that follows checks whatever is now there.
            if (!make || missing != ENOENT)
                return refusal(OwnFolderRefusal::Kind::NotMade, above, missing);
            if (::mkdir(above.c_str(), 0777) != 0 && errno != EEXIST)
                return refusal(OwnFolderRefusal::Kind::NotMade, above, errno);
            if (::stat(above.c_str(), &status) != 0)
                return refusal(OwnFolderRefusal::Kind::NotMade, above, errno);
        }
        // Owner 0 is allowed beside the user, since the system's own folders such as / belong to
        // it.
        if (status.st_uid != me && status.st_uid != 0)
            return refusal(OwnFolderRefusal::Kind::AnotherUsers, above);
        if (othersMayWrite(status))
            return refusal(OwnFolderRefusal::Kind::OthersMayWrite, above);
    }
    return {};
}

} // namespace

bool othersMayWrite(const struct stat& status)
{
    // The sticky bit is checked first: it outweighs even a mode writable by all, as on /tmp.
    if (status.st_mode & S_ISVTX)
        return false;
    if (status.st_mode & S_IWOTH)
        return true;
    return (status.st_mode & S_IWGRP) && !groupIsTheOwnersAlone(status.st_uid, status.st_gid);
}

tl::expected<void, OwnFolderRefusal> makeOwnFolder(const fs::path& folder)
{
    if (auto above = checkFoldersAbove(folder, true); !above)
        return above;
    // Made owner-only from the start, never open to others for a moment.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return refusal(OwnFolderRefusal::Kind::NotMade, folder, errno);
    std::error_code error;
    fs::path real = fs::canonical(folder, error);
    if (error)
        return refusal(OwnFolderRefusal::Kind::NotMade, folder, error.value());
    // A path that leads through a link is checked again where it really lies, this time without
    // making anything.
    if (real != folder) {
        if (auto above = checkFoldersAbove(real, false); !above)
            return above;
    }
    FileDescriptor opened(::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    struct stat status {};
    if (opened.get() < 0 || ::fstat(opened.get(), &status) != 0)
        return refusal(OwnFolderRefusal::Kind::NotMade, folder, errno);
    // The owner and mode are read with fstat on the opened folder, so they are those of the folder
    // that fchmod then changes.
    if (status.st_uid != ::getuid())
        return refusal(OwnFolderRefusal::Kind::AnotherUsers, folder);
    if ((status.st_mode & 077) != 0 && ::fchmod(opened.get(), 0700) != 0)
        return refusal(OwnFolderRefusal::Kind::NotMade, folder, errno);
    return {};
}

} // namespace mirel
