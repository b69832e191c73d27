// The single-instance lock in real folders: what stands in its way is named
// in words a user can act on, and nothing is made or changed through a link.

#include <fstream>
#include <functional>
#include <unistd.h>

#include <gtest/gtest.h>

#include "src/shell/single_instance.h"
#include "tests/support/child_harness.h"

namespace mirel_desktop_lib::shell {
namespace {

namespace fs = std::filesystem;

// Each case arranges its own fresh home, then asserts that the claim fails with the exact sentence
// expected and that nothing was created or changed through a link.
TEST(SingleInstance, WhatStandsInTheLocksWayIsNamed)
{
    struct Case {
        const char* name;
        // Arranges the home's data folder and answers the lock file to claim.
        std::function<fs::path(const fs::path& home)> arrange;
        // Builds the whole error text from the home path, because each run's temporary home has a
        // different path.
        std::function<std::string(const fs::path& home)> expected;
    };
    const std::vector<Case> cases = {
        {"a link at the lock file",
            [](const fs::path& home) {
                fs::create_directories(home / "data");
                // The link's target is a real file with known content: the check at the end of the
                // loop proves that opening the lock neither truncated nor wrote through the link.
                std::ofstream(home / "elsewhere") << "kept";
                fs::create_symlink(home / "elsewhere", home / "data/instance.lock");
                return home / "data/instance.lock";
            },
            [](const fs::path& home) {
                return (home / "data/instance.lock").string()
                    + " is a symbolic link, not Mirel\xE2\x80\x99s lock file. Remove it, then start Mirel again.";
            }},
        {"a link to nothing at the lock file",
            [](const fs::path& home) {
                fs::create_directories(home / "data");
                // A dangling link: open with O_CREAT alone would follow it and create "nowhere".
                // O_NOFOLLOW makes open fail with ELOOP instead, which is mapped to the link
                // sentence.
                fs::create_symlink(home / "nowhere", home / "data/instance.lock");
                return home / "data/instance.lock";
            },
            [](const fs::path& home) {
                return (home / "data/instance.lock").string()
                    + " is a symbolic link, not Mirel\xE2\x80\x99s lock file. Remove it, then start Mirel again.";
            }},
        {"a folder at the lock file",
            [](const fs::path& home) {
                // Opening a folder read-write fails with EISDIR, which claim_single_instance turns
                // into the folder sentence.
                fs::create_directories(home / "data/instance.lock");
                return home / "data/instance.lock";
            },
            [](const fs::path& home) {
                return (home / "data/instance.lock").string()
                    + " is a folder, not Mirel\xE2\x80\x99s lock file. Remove it, then start Mirel again.";
            }},
        {"the data folder a link to nothing",
            [](const fs::path& home) {
                // Here the lock's parent folder is the dangling link. The claim returns the folder
                // step's error unchanged, and that error names both the link and its target.
                fs::create_symlink(home / "gone", home / "data");
                return home / "data/instance.lock";
            },
            [](const fs::path& home) {
                return (home / "data").string() + " is a link to " + (home / "gone").string()
                    + ", which does not exist. Create that folder or remove the link, then start Mirel again.";
            }},
        {"a file where a folder above it belongs",
            [](const fs::path& home) {
                // A plain file two levels above the lock: the expected sentence names "data", the
                // blocking entry, not the lock's nearer parent.
                std::ofstream(home / "data") << "not a folder";
                return home / "data/com.mirel.desktop/instance.lock";
            },
            [](const fs::path& home) {
                return (home / "data").string()
                    + " is a file where Mirel needs a folder. Move it away, then start Mirel again.";
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new TempDir per case keeps one case's links and files out of the next case's checks.
        mirel::testing::TempDir home;
        fs::path lock = c.arrange(home.path());
        auto claim = claim_single_instance(lock);
        ASSERT_FALSE(claim);
        EXPECT_EQ(claim.error(), c.expected(home.path()));
        // Checked in every case, not only in the case that made the link: "gone" and "nowhere"
        // appear only if something was created through a link.
        EXPECT_FALSE(fs::exists(home / "gone")) << "nothing was made through a link";
        EXPECT_FALSE(fs::exists(home / "nowhere"));
        // Only the first case makes "elsewhere"; its content must still read "kept".
        if (fs::exists(home / "elsewhere")) {
            std::ifstream kept(home / "elsewhere");
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
        }
    }
}

// The data folder holds the lock, the socket, the web storage and the
// models: one another user owns or may put in its place is refused with the
// words a second start says, and the user's own is made theirs alone.
TEST(SingleInstance, TheDataFolderIsTheUsersAlone)
{
    // Handing a folder to another user id with chown needs root, so other users skip the whole
    // test.
    if (::getuid() != 0)
        GTEST_SKIP() << "only the system's owner makes folders of another user";
    const auto all = fs::perms::all;
    struct Case {
        const char* name;
        std::function<void(const fs::path& data)> arrange;
        // A null function means the claim must succeed.
        std::function<std::string(const fs::path& data)> refused; // empty: claimed
    };
    const std::vector<Case> cases = {
        {"another user's, open to all",
            [&](const fs::path& data) {
                fs::create_directories(data / "com.mirel.desktop");
                fs::permissions(data / "com.mirel.desktop", all);
                // Gives the application folder to a different user id, so the refusal comes from
                // ownership even though the mode lets anyone in.
                ASSERT_EQ(::chown((data / "com.mirel.desktop").c_str(), 65534, 65534), 0);
            },
            [](const fs::path& data) {
                return (data / "com.mirel.desktop").string()
                    + " belongs to another user: a start of Mirel asks only the Mirel of its own user.";
            }},
        {"in a folder all may write",
            [&](const fs::path& data) {
                fs::create_directories(data);
                // The refusal names the world-writable data folder itself, one level above the
                // application folder.
                fs::permissions(data, all);
            },
            [](const fs::path& data) {
                return data.string()
                    + " may be written by other users, who could put a folder of their own in the place of Mirel's. "
                      "Make it writable by you alone, then start Mirel again.";
            }},
        {"the user's own, as earlier versions made it",
            [&](const fs::path& data) {
                // An existing folder that group and others may read and enter, with content
                // inside. The claim must still succeed and narrow the mode (checked at the end of
                // the loop).
                fs::create_directories(data / "com.mirel.desktop/models");
                fs::permissions(data / "com.mirel.desktop",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                        | fs::perms::others_exec);
            },
            nullptr},
        {"missing", [](const fs::path&) {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mirel::testing::TempDir home;
        const fs::path data = home / "data";
        c.arrange(data);
        auto claim = claim_single_instance(data / "com.mirel.desktop/instance.lock");
        if (c.refused) {
            ASSERT_FALSE(claim);
            EXPECT_EQ(claim.error(), c.refused(data));
            // A refused claim must not leave a lock file behind.
            EXPECT_FALSE(fs::exists(data / "com.mirel.desktop/instance.lock")) << "nothing was made there";
            continue;
        }
        ASSERT_TRUE(claim) << claim.error();
        // Masking with perms::mask compares only permission bits. Exactly owner_all means every
        // group and others bit was removed.
        EXPECT_EQ(fs::status(data / "com.mirel.desktop").permissions() & fs::perms::mask, fs::perms::owner_all);
    }
}

} // namespace
} // namespace mirel_desktop_lib::shell
