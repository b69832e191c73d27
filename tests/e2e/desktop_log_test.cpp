// The log of the running Mirel, kept by mirel-desktop itself however it was
// started (here the build's program started directly, as the launcher and
// the desktop's shortcut start it): once it holds Mirel's place, its
// standard error and its programs' go to mirel.log in the user's state
// folder, each line stamped with its time, and the terminal hears nothing
// more of them. What stands where the log belongs ends the start with a
// sentence on the terminal; without its log writer, Mirel runs on and
// says so.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "common/fs/files.h"
#include "tests/support/child_harness.h"
#include "tests/support/desk_programs.h"
#include "tests/support/process_tree.h"
#include "tests/support/program_run.h"
#include "tests/support/resource_dir.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb.h"

namespace mirel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildHarness;
using testing::Ran;
using testing::TempDir;

class DesktopLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_ = testing::XvfbServer::start({{1280, 800}});
        if (!server_)
            GTEST_SKIP() << "Xvfb is not available";
        // A widget that says a word on its standard error and waits for its
        // input to end.
        std::ofstream(testing::installedProgram(resources_.path()))
            << "#!/bin/sh\necho \"the widget's word\" >&2\nexec cat >/dev/null\n";
        fs::permissions(testing::installedProgram(resources_.path()), fs::perms::owner_all);
    }

    std::vector<std::pair<std::string, std::string>> environment() const
    {
        auto environment = testing::deskEnvironment(server_->display(), home_.path(), resources_.path());
        environment.push_back({"XDG_STATE_HOME", (home_ / "state").string()});
        return environment;
    }
    std::unique_ptr<ChildHarness> start(const fs::path& program, std::vector<std::string> arguments = {}) const
    {
        return std::make_unique<ChildHarness>(ChildHarness::Options{.executable = program,
            .arguments = std::move(arguments),
            .environment = environment(),
            .captureStandardError = true});
    }
    fs::path log() const { return home_ / "state/com.mirel.desktop/mirel.log"; }
    static fs::path program() { return testing::buildInstallation() / "mirel-desktop"; }

    std::unique_ptr<testing::XvfbServer> server_;
    TempDir home_;
    testing::ResourceDir resources_;
};

// The widget's word reaches the log, stamped, and not the terminal; so do
// the words of a second start's hand-over on the running one's side. The
// terminal hears the second start's own sentence only.
TEST_F(DesktopLog, TheRunningMirelsLinesGoToItsLogStamped)
{
    auto desktop = start(program());
    const std::regex stamped(
        "(^|\\n)\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} [+-]\\d{4} the widget's word\\n");
    ASSERT_TRUE(testing::waitFor([&] { return std::regex_search(readWholeFile(log()).value_or(""), stamped); }, 120s))
        << "log:\n" << readWholeFile(log()).value_or("") << "\nterminal:\n" << desktop->standardError();
    EXPECT_EQ(fs::status(log()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    auto quit = start(program(), {"--quit"});
    Ran ran = testing::finish(*quit);
    EXPECT_EQ(ran.status, 0) << ran.errors;
    auto ended = desktop->waitExit(60s);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->exitedWith(0));
    EXPECT_EQ(desktop->standardError(), "") << "the terminal heard what the log holds";
}

// What stands where the log belongs ends the start, before anything else
// runs, with the sentence on the terminal (status 101); nothing is made
// through a link.
TEST_F(DesktopLog, WhatStandsWhereTheLogBelongsEndsTheStart)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& log, const fs::path& elsewhere)> arrange;
        std::string said; // after the log's name
    };
    const std::vector<Case> cases = {
        {"a link", [](const fs::path& log, const fs::path& elsewhere) { fs::create_symlink(elsewhere / "notes", log); },
            " is a symbolic link, not Mirel’s log. Remove it, then start Mirel again."},
        {"a folder", [](const fs::path& log, const fs::path&) { fs::create_directory(log); },
            " is a folder, not Mirel’s log. Move it away, then start Mirel again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir elsewhere;
        fs::remove_all(log().parent_path());
        fs::create_directories(log().parent_path());
        c.arrange(log(), elsewhere.path());
        auto desktop = start(program());
        Ran ran = testing::finish(*desktop);
        EXPECT_EQ(ran.status, 101);
        EXPECT_EQ(ran.errors, "Unable to start Mirel: " + log().string() + c.said + "\n");
        EXPECT_FALSE(fs::exists(elsewhere / "notes"));
    }
}

// A desktop program without its log writer beside it runs on, its
// standard error as it was, and says so there.
TEST_F(DesktopLog, WithoutItsLogWriterMirelRunsOnAndSaysSo)
{
    TempDir alone;
    fs::copy_file(program(), alone / "mirel-desktop");
    auto desktop = start(alone / "mirel-desktop");
    ASSERT_TRUE(testing::waitFor(
        [&] { return desktop->standardError().find("the widget's word\n") != std::string::npos; }, 120s))
        << desktop->standardError();
    EXPECT_TRUE(desktop->standardError().starts_with("Mirel’s log writer " + (alone / "mirel-log").string()
        + " did not start (No such file or directory): Mirel writes to its standard error instead.\n"))
        << desktop->standardError();
    Ran ran = testing::finish(*start(program(), {"--quit"}));
    EXPECT_EQ(ran.status, 0) << ran.errors;
    auto ended = desktop->waitExit(60s);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->exitedWith(0));
}

} // namespace
} // namespace mirel
