// Package files in a cache folder that a second Mirel, or a killed one, may
// share: only packages whose process has ended are cleared.

#include <gtest/gtest.h>

#include <optional>

#include "common/fs/files.h"
#include "src/updates/package_file.h"
#include "tests/support/child_harness.h"

namespace mirel_desktop_lib::updates {
namespace {

using mirel::testing::ChildHarness;
using mirel::testing::TempDir;

// Another process holding `file` as a running Mirel holds its package.
std::unique_ptr<ChildHarness> hold_locked(const std::filesystem::path& file)
{
    // -o: the lock belongs to flock itself, so killing it releases the lock.
    auto holder = std::make_unique<ChildHarness>(ChildHarness::Options{
        .executable = "flock", .arguments = {"-o", file.string(), "sh", "-c", "echo locked; exec cat"}});
    EXPECT_EQ(holder->readLine().value_or(""), "locked");
    return holder;
}

TEST(PackageFile, WritesAndRemovesItsFileWhenDropped)
{
    TempDir dir;
    auto folder = dir / "cache/updates";
    std::optional<PackageFile> package = *PackageFile::create(folder);
    ASSERT_TRUE(package->append("abc"));
    ASSERT_TRUE(package->append("def"));
    EXPECT_EQ(package->size(), 6u);
    EXPECT_EQ(mirel::readWholeFile(package->path()).value_or(""), "abcdef");
    EXPECT_EQ(package->path().parent_path(), folder);

    PackageFile moved = std::move(*package);
    package.reset();
    EXPECT_TRUE(std::filesystem::exists(moved.path())) << "the moved-from object owns nothing";
    auto path = moved.path();
    moved.remove();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(PackageFile, OnlyPackagesOfEndedProcessesAreCleared)
{
    TempDir dir;
    auto mine = PackageFile::create(dir.path());
    ASSERT_TRUE(mine) << mine.error();

    auto alive = dir / "package-alive1.tar.gz";
    auto dead = dir / "package-dead12.tar.gz";
    auto unlocked = dir / "package-never1.tar.gz";
    auto other = dir / "notes.txt";
    for (const auto& file : {alive, dead, unlocked, other})
        ASSERT_TRUE(mirel::writeFileAtomically(file, "bytes"));
    auto living = hold_locked(alive);
    auto killed = hold_locked(dead);
    killed->kill(SIGKILL);
    ASSERT_TRUE(killed->waitExit());

    remove_abandoned_packages(dir.path());
    EXPECT_TRUE(std::filesystem::exists(mine->path())) << "our own package is held by us";
    EXPECT_TRUE(std::filesystem::exists(alive)) << "another running Mirel still holds it";
    EXPECT_FALSE(std::filesystem::exists(dead));
    EXPECT_FALSE(std::filesystem::exists(unlocked));
    EXPECT_TRUE(std::filesystem::exists(other)) << "not a package";

    living->closeInput();
    ASSERT_TRUE(living->waitExit());
    remove_abandoned_packages(dir.path());
    EXPECT_FALSE(std::filesystem::exists(alive));
    EXPECT_TRUE(std::filesystem::exists(mine->path()));
}

} // namespace
} // namespace mirel_desktop_lib::updates
