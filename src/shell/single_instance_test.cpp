// The single-instance lock in real folders: what stands in its way is named
// in words a user can act on, and nothing is made or changed through a link.

#include <fstream>

#include <gtest/gtest.h>

#include "src/shell/single_instance.h"
#include "tests/support/child_harness.h"

namespace mirel_desktop_lib::shell {
namespace {

namespace fs = std::filesystem;

TEST(SingleInstance, WhatStandsInTheLocksWayIsNamed)
{
    struct Case {
        const char* name;
        // Arranges the home's data folder and answers the lock file to claim.
        std::function<fs::path(const fs::path& home)> arrange;
        std::function<std::string(const fs::path& home)> expected;
    };
    const std::vector<Case> cases = {
        {"a link at the lock file",
            [](const fs::path& home) {
                fs::create_directories(home / "data");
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
                fs::create_symlink(home / "nowhere", home / "data/instance.lock");
                return home / "data/instance.lock";
            },
            [](const fs::path& home) {
                return (home / "data/instance.lock").string()
                    + " is a symbolic link, not Mirel\xE2\x80\x99s lock file. Remove it, then start Mirel again.";
            }},
        {"a folder at the lock file",
            [](const fs::path& home) {
                fs::create_directories(home / "data/instance.lock");
                return home / "data/instance.lock";
            },
            [](const fs::path& home) {
                return (home / "data/instance.lock").string()
                    + " is a folder, not Mirel\xE2\x80\x99s lock file. Remove it, then start Mirel again.";
            }},
        {"the data folder a link to nothing",
            [](const fs::path& home) {
                fs::create_symlink(home / "gone", home / "data");
                return home / "data/instance.lock";
            },
            [](const fs::path& home) {
                return (home / "data").string() + " is a link to " + (home / "gone").string()
                    + ", which does not exist. Create that folder or remove the link, then start Mirel again.";
            }},
        {"a file where a folder above it belongs",
            [](const fs::path& home) {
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
        mirel::testing::TempDir home;
        fs::path lock = c.arrange(home.path());
        auto claim = claim_single_instance(lock);
        ASSERT_FALSE(claim);
        EXPECT_EQ(claim.error(), c.expected(home.path()));
        EXPECT_FALSE(fs::exists(home / "gone")) << "nothing was made through a link";
        EXPECT_FALSE(fs::exists(home / "nowhere"));
        if (fs::exists(home / "elsewhere")) {
            std::ifstream kept(home / "elsewhere");
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
        }
    }
}

} // namespace
} // namespace mirel_desktop_lib::shell
