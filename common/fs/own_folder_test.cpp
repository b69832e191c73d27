// A folder of the user's own on a real file system: folders of another
// user (nobody, 65534) and folders others may write, made by the test as
// the system's owner, which only that user may do.

#include <fstream>
#include <functional>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/fs/own_folder.h"
#include "tests/support/child_harness.h"

namespace mirel {
namespace {

namespace fs = std::filesystem;
using Kind = OwnFolderRefusal::Kind;

// Any id other than 0 serves here: the test runs as 0, so a folder of this id is another user's.
constexpr uid_t kAnotherUser = 65534;
constexpr gid_t kSharedGroup = 100; // "users", which others share

// Only the permission bits are kept, so comparisons ignore the file type.
fs::perms modeOf(const fs::path& path)
{
    return fs::status(path).permissions() & fs::perms::mask;
}

// Parents made by create_directories keep the default owner and mode; only `folder` gets `mode`
// and the owner, with group 0 by default. A failing ASSERT returns from this helper only.
void make(const fs::path& folder, fs::perms mode, uid_t owner = 0, gid_t group = 0)
{
    fs::create_directories(folder);
    fs::permissions(folder, mode);
    ASSERT_EQ(::chown(folder.c_str(), owner, group), 0);
}

TEST(OwnFolder, AFolderOthersOwnOrMayChangeIsRefusedAndTheUsersOwnIsMadeOwnerOnly)
{
    // Running as 0 also makes 0 the user under test, so every folder made without an owner
    // argument counts as the user's own.
    if (::getuid() != 0)
        GTEST_SKIP() << "only the system's owner makes folders of another user";
    using P = fs::perms;
    const P shared = P::owner_all | P::group_all | P::others_all;
    const P usual = P::owner_all | P::group_read | P::group_exec | P::others_read | P::others_exec;
    struct Case {
        const char* name;
        std::function<void(const fs::path& base)> lay; // the folder is base/above/mirel
        std::optional<Kind> refused;
        const char* named; // the folder the refusal names, below base
    };
    // Each case lays out base/above/mirel and expects either success or a refusal of one kind
    // naming one folder. A missing folder is left for makeOwnFolder to make.
    const std::vector<Case> cases = {
        {"missing", [](const fs::path&) {}, std::nullopt, ""},
        {"the user's own, readable by all", [](const fs::path& b) { make(b / "above/mirel", usual); }, std::nullopt,
            ""},
        {"the user's own, writable by all", [](const fs::path& b) { make(b / "above/mirel", shared); }, std::nullopt,
            ""},
        {"another user's", [](const fs::path& b) { make(b / "above/mirel", shared, kAnotherUser); },
            Kind::AnotherUsers, "above/mirel"},
        {"below another user's folder", [](const fs::path& b) { make(b / "above", usual, kAnotherUser); },
            Kind::AnotherUsers, "above"},
        {"below a folder all may write", [](const fs::path& b) { make(b / "above", shared); }, Kind::OthersMayWrite,
            "above"},
        {"below a folder all may write, each their own names", [](const fs::path& b) {
             // This is the same mode as the case before, plus the sticky bit, so othersMayWrite
             // returns false and the folder is accepted.
             make(b / "above", shared | P::sticky_bit);
         },
            std::nullopt, ""},
        {"below a folder a shared group may write",
            [](const fs::path& b) { make(b / "above", usual | P::group_write, 0, kSharedGroup); },
            Kind::OthersMayWrite, "above"},
        {"below a folder the owner's own group may write",
            [](const fs::path& b) { make(b / "above", usual | P::group_write, 0, 0); }, std::nullopt, ""},
        {"a link to a folder of the user's elsewhere",
            [](const fs::path& b) {
                // The link is reached through "above". canonical leads to base/disk/mirel, whose
                // folders above are then checked as well.
                make(b / "disk/mirel", usual);
                make(b / "above", usual);
                fs::create_directory_symlink(b / "disk/mirel", b / "above/mirel");
            },
            std::nullopt, ""},
        {"a link to another user's folder",
            [](const fs::path& b) {
                make(b / "theirs", shared, kAnotherUser);
                make(b / "above", usual);
                fs::create_directory_symlink(b / "theirs", b / "above/mirel");
            },
            Kind::AnotherUsers, "above/mirel"},
        {"a link into a folder all may write",
            [](const fs::path& b) {
                make(b / "open/mirel", usual);
                // The mode of "open" is set after make, since create_directories made it as a
                // parent. The refusal names "open", which is found only on the real path.
                fs::permissions(b / "open", shared);
                make(b / "above", usual);
                fs::create_directory_symlink(b / "open/mirel", b / "above/mirel");
            },
            Kind::OthersMayWrite, "open"},
        {"a file in its place",
            [](const fs::path& b) {
                // A regular file takes the folder's place: mkdir's EEXIST is accepted, but opening
                // it with O_DIRECTORY fails, so the result is NotMade.
                make(b / "above", usual);
                std::ofstream(b / "above/mirel") << "x";
            },
            Kind::NotMade, "above/mirel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh base for each case keeps the layouts apart.
        testing::TempDir base;
        c.lay(base.path());
        const fs::path folder = base / "above/mirel";
        // A file put in an existing folder shows whether its contents survive. The mode is taken
        // first, so a refused folder can be checked unchanged.
        const bool existed = fs::exists(folder);
        if (existed)
            std::ofstream(folder / "kept") << "kept";
        const auto before = existed ? modeOf(folder) : P::none;
        auto made = makeOwnFolder(folder);
        if (!c.refused) {
            ASSERT_TRUE(made) << made.error().path;
            // Every accepted case, the writable-by-all one included, must end at 0700.
            EXPECT_EQ(modeOf(folder), P::owner_all);
            EXPECT_EQ(fs::exists(folder / "kept"), existed) << "what it held is kept";
            continue;
        }
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().kind, *c.refused);
        EXPECT_EQ(made.error().path, base / c.named);
        // A file in the folder's place has no folder mode to compare, hence the directory check.
        if (existed && fs::is_directory(folder)) {
            EXPECT_EQ(modeOf(folder), before) << "a refused folder is left as it is";
        }
    }
}

} // namespace
} // namespace mirel
