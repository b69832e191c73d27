/*
 * Tests openLog on what stands at the log's name and on the modes of a new log and its folder.
 * Each case gets a fresh temporary home, puts something at the log's name, then either writes
 * through the descriptor it got and checks a plain file stands there, or compares the error with
 * the sentence for that case. Failing cases also check that nothing was made or changed through a
 * link.
 */
#include "native/log/LogFile.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "native/log/LogSentences.h"
#include "tests/support/child_harness.h"

namespace mirel::log {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

fs::perms modeOf(const fs::path& path)
{
    // fs::status follows links, so a folder reached through one reports its target's mode.
    return fs::status(path).permissions() & fs::perms::all;
}

// A log is opened where nothing, or a file, is; whatever else stands at
// its name is named in a sentence and left as it is, and nothing is made
// through a link.
TEST(OpenLog, WhatStandsWhereTheLogBelongsIsNamed)
{
    struct Case {
        const char* name;
        // Puts something at `log`; `elsewhere` is a folder of the user's.
        std::function<void(const fs::path& log, const fs::path& elsewhere)> arrange;
        // Left empty when openLog is expected to succeed.
        std::function<std::string(const std::string& log)> sentence; // none: opened
    };
    const std::vector<Case> cases = {
        {"nothing", [](const fs::path&, const fs::path&) {}, nullptr},
        {"a log before", [](const fs::path& log, const fs::path&) { std::ofstream(log) << "before\n"; }, nullptr},
        {"a link to a file",
            [](const fs::path& log, const fs::path& elsewhere) {
                // Its first line is read back after openLog, to show that opening through the link
                // did not empty or write to it.
                std::ofstream(elsewhere / "notes") << "the user's notes\n";
                fs::create_symlink(elsewhere / "notes", log);
            },
            sentences::logIsALink},
        {"a link to nothing",
            [](const fs::path& log, const fs::path& elsewhere) { fs::create_symlink(elsewhere / "gone", log); },
            sentences::logIsALink},
        {"a folder", [](const fs::path& log, const fs::path&) { fs::create_directory(log); }, sentences::logIsAFolder},
        {"a named pipe", [](const fs::path& log, const fs::path&) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); },
            sentences::logIsSpecial},
        {"a socket",
            [](const fs::path& log, const fs::path&) {
                // The socket file stays at the log's name after the descriptor is closed; sun_path
                // must hold the path and its terminating zero, hence the size check.
                int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                ASSERT_LT(log.string().size(), sizeof address.sun_path);
                std::strcpy(address.sun_path, log.c_str());
                ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
                ::close(fd);
            },
            sentences::logIsSpecial},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        // The folder already exists, so openLog only has to open the log.
        fs::create_directories(home / "state/com.mirel.desktop");
        fs::create_directories(home / "elsewhere");
        const fs::path log = home / "state/com.mirel.desktop/mirel.log";
        c.arrange(log, home / "elsewhere");
        auto opened = openLog(log);
        if (!c.sentence) {
            ASSERT_TRUE(opened) << opened.error();
            EXPECT_EQ(::write(*opened, "x\n", 2), 2);
            ::close(*opened);
            // symlink_status does not follow links, so a link at the name could not pass as a
            // regular file.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(log)));
            continue;
        }
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), c.sentence(log.string()));
        // For the link to nothing, following it would have made "gone" in the user's folder.
        EXPECT_FALSE(fs::exists(home / "elsewhere/gone")) << "a log was made through the link";
        if (fs::exists(home / "elsewhere/notes")) {
            std::ifstream notes(home / "elsewhere/notes");
            std::string line;
            std::getline(notes, line);
            EXPECT_EQ(line, "the user's notes");
        }
    }
}

// A new log and its folder are their owner's alone; a folder reached
// through a link keeps its mode (the user chose where it leads); a file
// where the folder belongs is named.
TEST(OpenLog, TheLogAndItsFolderAreTheOwnersAlone)
{
    TempDir home;
    // With a mask of 022 a new file would be 0644 and a folder 0755, so the owner-only modes
    // checked below come from openLog itself; the old mask is put back once the last openLog has
    // run.
    const mode_t mask = ::umask(022);
    const fs::path log = home / "state/com.mirel.desktop/mirel.log";
    auto opened = openLog(log);
    ASSERT_TRUE(opened) << opened.error();
    ::close(*opened);
    // 0600 for the log, 0700 for its folder.
    EXPECT_EQ(modeOf(log), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(modeOf(log.parent_path()), fs::perms::owner_all);

    TempDir other;
    fs::create_directories(other / "chosen");
    // 0750, a mode openLog would change if it touched this folder.
    fs::permissions(other / "chosen", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    fs::create_directories(other / "state");
    // The log's folder is a link to "chosen", so the log should land in "chosen" and leave its
    // mode as it is.
    fs::create_directory_symlink(other / "chosen", other / "state/com.mirel.desktop");
    opened = openLog(other / "state/com.mirel.desktop/mirel.log");
    ASSERT_TRUE(opened) << opened.error();
    ::close(*opened);
    EXPECT_EQ(modeOf(other / "chosen"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_TRUE(fs::is_regular_file(other / "chosen/mirel.log"));

    // A plain file where a folder of the path belongs makes create_directories fail.
    std::ofstream(other / "file") << "a file";
    opened = openLog(other / "file/com.mirel.desktop/mirel.log");
    ::umask(mask);
    ASSERT_FALSE(opened);
    // Only the start is compared, since the sentence goes on with the system's message for the
    // error.
    EXPECT_TRUE(opened.error().starts_with("Could not make the folder " + (other / "file/com.mirel.desktop").string()))
        << opened.error();
}

} // namespace
} // namespace mirel::log
