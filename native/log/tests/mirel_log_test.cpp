// mirel-log on its own, as mirel-desktop runs it: fed lines on its
// standard input, it says it is ready (or why it cannot write where the
// log belongs), stamps each line with the time it wrote it, starts the log
// afresh at its limit, drops and counts the lines a full disk refuses, and
// ends only when its input does.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "native/log/LineStamp.h"
#include "native/log/LogSentences.h"
#include "common/fs/files.h"
#include "tests/support/child_harness.h"
#include "tests/support/shell_command.h"
#include "tests/support/wait_for.h"

namespace mirel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildHarness;
using testing::TempDir;

// A line of the log: its stamp, and the line as it was written.
struct Logged {
    std::string stamp;
    std::string line;
};

// The lines of `text`, each split at its stamp; a line without a whole
// stamp fails the test.
std::vector<Logged> loggedLines(const std::string& text)
{
    // The stamp alone goes through the pattern: a pattern over a whole long
    // line would recurse as deep as the line is long.
    static const std::regex stamp("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} [+-]\\d{4}");
    constexpr std::size_t kStamp = 29;
    std::vector<Logged> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.size() <= kStamp || line[kStamp] != ' ' || !std::regex_match(line.substr(0, kStamp), stamp)) {
            ADD_FAILURE() << "a line without its stamp: " << line.substr(0, 100);
            continue;
        }
        lines.push_back({line.substr(0, kStamp), line.substr(kStamp + 1)});
    }
    return lines;
}

// The lines of `text` without their stamps, each with its line end.
std::string unstamped(const std::string& text)
{
    std::string lines;
    for (const auto& logged : loggedLines(text))
        lines += logged.line + "\n";
    return lines;
}

class LogWriter : public ::testing::Test {
protected:
    static constexpr auto kHang = 120s;

    static fs::path program() { return testing::buildDirectory() / "bundle/mirel-log"; }
    static ChildHarness::Options writing(const fs::path& log, std::size_t limit)
    {
        return {.executable = program(),
            .arguments = {log.string(), std::to_string(limit)},
            .captureStandardError = true};
    }
    // Waits for the writer to say it is ready.
    static void ready(ChildHarness& writer) { ASSERT_EQ(writer.readLine(kHang), ""); }
    // Writes `lines`, ends the input and waits for the writer to end.
    static void feed(ChildHarness& writer, const std::vector<std::string>& lines)
    {
        for (const auto& line : lines)
            ASSERT_TRUE(writer.writeLine(line));
        writer.closeInput();
        auto status = writer.waitExit(kHang);
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exitedWith(0));
        EXPECT_EQ(writer.standardError(), "");
    }
    TempDir folder_;
};

// Each line carries the time it was written, in order; a last line without
// its end is written whole, and a line too long to hold is written in
// pieces, nothing of it lost. The terminal's signals (Control+C, a closed
// terminal) do not end the writer: the programs it writes for may still
// have their last words.
TEST_F(LogWriter, EachLineCarriesTheTimeItWasWritten)
{
    const fs::path log = folder_ / "state/com.mirel.desktop/mirel.log";
    const std::string before = log::lineStamp(std::chrono::system_clock::now());
    ChildHarness writer(writing(log, 10'000'000));
    ready(writer);
    ASSERT_TRUE(writer.writeLine("first"));
    ASSERT_TRUE(
        testing::waitFor([&] { return readWholeFile(log).value_or("").find("first\n") != std::string::npos; }, kHang));
    for (int signal : {SIGINT, SIGHUP, SIGQUIT})
        ASSERT_EQ(::kill(writer.pid(), signal), 0);
    const std::string longLine(150 * 1024, 'x');
    ASSERT_TRUE(writer.writeLine("second"));
    ASSERT_TRUE(writer.writeLine(longLine));
    ASSERT_TRUE(writer.writeRaw("the last, without its end"));
    writer.closeInput();
    auto status = writer.waitExit(kHang);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exitedWith(0));
    const std::string after = log::lineStamp(std::chrono::system_clock::now());

    auto lines = loggedLines(readWholeFile(log).value_or(""));
    std::vector<std::string> written;
    for (const auto& logged : lines) {
        written.push_back(logged.line);
        EXPECT_LE(before, logged.stamp);
        EXPECT_LE(logged.stamp, after);
    }
    for (std::size_t n = 1; n < lines.size(); ++n)
        EXPECT_LE(lines[n - 1].stamp, lines[n].stamp);
    ASSERT_EQ(written.size(), 6u);
    EXPECT_EQ(written[0], "first");
    EXPECT_EQ(written[1], "second");
    EXPECT_EQ(written[2] + written[3] + written[4], longLine);
    EXPECT_EQ(written[5], "the last, without its end");
    EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// What stands where the log belongs is said on the standard output, and
// the writer ends at once with status 1, writing nothing there.
TEST_F(LogWriter, WhatStandsWhereTheLogBelongsIsSaid)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& log)> arrange;
        std::function<std::string(const std::string&)> sentence;
    };
    const std::vector<Case> cases = {
        {"a link", [](const fs::path& log) { fs::create_symlink(log.parent_path() / "notes", log); },
            log::sentences::logIsALink},
        {"a folder", [](const fs::path& log) { fs::create_directory(log); }, log::sentences::logIsAFolder},
        {"a named pipe", [](const fs::path& log) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); },
            log::sentences::logIsSpecial},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        const fs::path log = folder / "mirel.log";
        c.arrange(log);
        ChildHarness writer(writing(log, 1000));
        EXPECT_EQ(writer.readLine(kHang), c.sentence(log.string()));
        auto status = writer.waitExit(kHang);
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exitedWith(1));
        EXPECT_FALSE(fs::exists(folder / "notes"));
    }
    ChildHarness asked({.executable = program(), .arguments = {}, .captureStandardError = true});
    auto status = asked.waitExit(kHang);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exitedWith(2));
    EXPECT_EQ(asked.standardError(), "Usage: mirel-log LOG [LIMIT_BYTES]\n");
}

// At the limit the log starts afresh and the full one becomes mirel.log.1,
// whatever stood there: a link is replaced, never followed (a link to a
// folder once had the log moved into that folder, over a file of that
// name); a folder cannot be replaced and the log starts afresh saying so.
TEST_F(LogWriter, TheFullLogReplacesWhateverIsAtItsOldName)
{
    const fs::path log = folder_ / "mirel.log";
    const fs::path old = folder_ / "mirel.log.1";
    const fs::path elsewhere = folder_ / "elsewhere";
    // Twelve lines of 130 bytes with their stamps, with a limit of 1,300:
    // the tenth fills it.
    std::vector<std::string> lines;
    std::string first, second;
    for (int n = 1; n <= 12; ++n) {
        std::string line = "line " + std::to_string(n);
        line.resize(99, '.');
        lines.push_back(line);
        (n <= 10 ? first : second) += line + "\n";
    }
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string expectedLog;
        std::optional<std::string> expectedOld; // none: no file there
    };
    const std::vector<Case> cases = {
        {"nothing at the old name", [] {}, second, first},
        {"an old log", [&] { std::ofstream(old) << "the log before\n"; }, second, first},
        {"a link to a folder",
            [&] {
                fs::create_directories(elsewhere);
                std::ofstream(elsewhere / "mirel.log") << "the user's file\n";
                fs::create_directory_symlink(elsewhere, old);
            },
            second, first},
        {"a link to a file",
            [&] {
                fs::create_directories(elsewhere);
                std::ofstream(elsewhere / "notes") << "the user's file\n";
                fs::create_symlink(elsewhere / "notes", old);
            },
            second, first},
        {"a folder",
            [&] {
                fs::create_directories(old);
                std::ofstream(old / "mirel.log") << "the user's file\n";
            },
            log::sentences::oldLogNotKept(old.string()) + "\n" + second, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& path : {log, old, elsewhere})
            fs::remove_all(path);
        c.arrange();
        ChildHarness writer(writing(log, 1300));
        ready(writer);
        feed(writer, lines);
        EXPECT_EQ(unstamped(readWholeFile(log).value_or("")), c.expectedLog);
        if (c.expectedOld) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(old)));
            EXPECT_EQ(unstamped(readWholeFile(old).value_or("")), *c.expectedOld);
        } else {
            EXPECT_EQ(readWholeFile(old / "mirel.log").value_or(""), "the user's file\n");
        }
        for (const char* name : {"mirel.log", "notes"}) {
            if (fs::exists(elsewhere / name)) {
                EXPECT_EQ(readWholeFile(elsewhere / name).value_or(""), "the user's file\n") << name;
            }
        }
        EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
}

// A full disk: lines that cannot be written are dropped whole (the one cut
// off part way is cut back), counted, and once there is room again the log
// says how many were lost and goes on. The disk is a tiny tmpfs mounted in
// a mount namespace of the writer's own, filled by the test through the
// writer's view of it (/proc/PID/root); where no file system can be mounted,
// a file size limit on the writer, which fails writes the same way, stands
// in for it.
TEST_F(LogWriter, LoggingGoesOnOnceTheDiskHasRoomAgain)
{
    const bool mountable = testing::runShell(
        "unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs \"$0\"' " + folder_.path().string(), std::nullopt, true);
    SCOPED_TRACE(mountable ? "a full tmpfs" : "a file size limit");
    std::optional<ChildHarness> writer;
    if (mountable) {
        writer.emplace(ChildHarness::Options{.executable = "/usr/bin/unshare",
            .arguments = {"-m", "/bin/sh", "-c",
                "mount -t tmpfs -o size=64k tmpfs \"$0\" && exec \"$1\" \"$0/mirel.log\" 1000000",
                folder_.path().string(), program().string()},
            .captureStandardError = true});
    } else {
        writer.emplace(writing(folder_ / "mirel.log", 1000000));
    }
    ASSERT_TRUE(writer->started());
    ready(*writer);
    const fs::path view = mountable ? fs::path("/proc/" + std::to_string(writer->pid()) + "/root")
            / folder_.path().relative_path()
                                    : folder_.path();
    const fs::path log = view / "mirel.log";
    auto logHolds = [&](const std::string& text) {
        return testing::waitFor([&] { return readWholeFile(log).value_or("").find(text) != std::string::npos; }, kHang);
    };
    // Whether the writer has read every byte sent so far.
    auto drained = [&] {
        int input = ::open(("/proc/" + std::to_string(writer->pid()) + "/fd/0").c_str(), O_RDONLY | O_NONBLOCK);
        int waiting = -1;
        if (input >= 0) {
            ::ioctl(input, FIONREAD, &waiting);
            ::close(input);
        }
        return waiting == 0;
    };

    for (const char* line : {"before 1", "before 2"})
        ASSERT_TRUE(writer->writeLine(line));
    ASSERT_TRUE(logHolds("before 2\n")) << readWholeFile(log).value_or("");

    // The disk fills up.
    if (mountable) {
        std::ofstream filler(view / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    } else {
        struct rlimit limit {static_cast<rlim_t>(fs::file_size(log) + 1000), RLIM_INFINITY};
        ASSERT_EQ(::prlimit(writer->pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
    }
    const std::string filling(90, 'x');
    std::vector<std::string> during;
    for (int n = 1; n <= 60; ++n) {
        during.push_back("during " + std::to_string(n) + " " + filling);
        ASSERT_TRUE(writer->writeLine(during.back()));
    }
    ASSERT_TRUE(testing::waitFor(drained, kHang));

    // Room again.
    if (mountable) {
        fs::remove(view / "filler");
    } else {
        struct rlimit limit {RLIM_INFINITY, RLIM_INFINITY};
        ASSERT_EQ(::prlimit(writer->pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
    }
    for (const char* line : {"after 1", "after 2"})
        ASSERT_TRUE(writer->writeLine(line));
    ASSERT_TRUE(logHolds("after 2\n")) << readWholeFile(log).value_or("");
    const std::string text = readWholeFile(log).value_or("");
    writer->closeInput();
    auto status = writer->waitExit(kHang);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exitedWith(0)) << writer->standardError();

    // Whole lines only, the last one too; the lines before and after in
    // their place.
    ASSERT_TRUE(text.ends_with("\n")) << text;
    std::vector<std::string> logged;
    for (const auto& line : loggedLines(text))
        logged.push_back(line.line);
    ASSERT_GE(logged.size(), 5u) << text;
    EXPECT_EQ(std::vector<std::string>(logged.begin(), logged.begin() + 2),
        (std::vector<std::string>{"before 1", "before 2"}));
    EXPECT_EQ(std::vector<std::string>(logged.end() - 2, logged.end()),
        (std::vector<std::string>{"after 1", "after 2"}));
    // Between them, each line sent while the disk was full either written
    // or counted, in their order, with one count for the one time it filled.
    const std::regex count(
        "Mirel's log lost ([0-9]+) lines? here, which could not be written \\(is the disk full\\?\\)\\.");
    std::size_t next = 0, counts = 0;
    for (auto line = logged.begin() + 2; line != logged.end() - 2; ++line) {
        std::smatch match;
        if (std::regex_match(*line, match, count)) {
            ++counts;
            EXPECT_GE(std::stoul(match[1]), 1u);
            next += std::stoul(match[1]);
        } else if (next < during.size()) {
            EXPECT_EQ(*line, during[next++]);
        } else {
            ADD_FAILURE() << "a line more than was sent: " << *line;
        }
    }
    EXPECT_EQ(next, during.size()) << text;
    EXPECT_EQ(counts, 1u) << text;
}

} // namespace
} // namespace mirel
