#pragma once
// A folder of the user's own, for what Mirel keeps that no other user may
// read or change: its lock and socket, its web storage, the models it runs,
// the screenshots it takes. Another user who owns the folder or one above
// it, or who may write a folder above it (and so put a folder of their own
// in its place), could read or swap what lies in it: such a folder is
// refused, naming the folder that stands in the way. A folder of the
// user's own that others may read or write is made owner-only, and a
// missing one is made so.

#include <filesystem>
#include <sys/stat.h>

#include <tl/expected.hpp>

namespace mirel {

struct OwnFolderRefusal {
    enum class Kind {
        NotMade, // it could not be made or looked at: `error` says why
        AnotherUsers, // `path` belongs to another user
        OthersMayWrite, // other users may write `path`, a folder above it
    };
    Kind kind = Kind::NotMade;
    std::filesystem::path path;
    int error = 0;
};

// Makes `folder` (and the folders above it that are missing) and checks it
// and the folders above it, as its path names them and where its links
// lead (a folder moved to another disk is a link to a folder of the user's).
[[nodiscard]] tl::expected<void, OwnFolderRefusal> makeOwnFolder(const std::filesystem::path& folder);

// Whether users other than the owner may write the folder `status` tells
// of: anyone may, or a group the owner shares with others, unless the
// sticky bit keeps each to their own names. A group of the owner's alone
// (named after the owner, its primary group, naming no other member) is
// the owner's.
bool othersMayWrite(const struct stat& status);

} // namespace mirel
