#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <unistd.h>

#include "common/json/json_lines.h"
#include "common/process/process.h"

namespace mirel {
namespace {

SpawnOptions shell(std::string script)
{
    SpawnOptions options;
    options.executable = "/bin/sh";
    options.arguments = {"-c", std::move(script)};
    return options;
}

TEST(Process, PipesBothWaysAndReportsExitCode)
{
    auto options = shell("read line; echo \"got $line\"; exit 3");
    options.standardInput = StdioMode::Pipe;
    options.standardOutput = StdioMode::Pipe;
    auto child = Process::spawn(options);
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE(writeAll(child->standardInput(), "hello\n"));
    child->closeStandardInput();
    LineReader reader(child->standardOutput());
    EXPECT_EQ(reader.next().text, "got hello");
    EXPECT_TRUE(child->wait().exitedWith(3));
}

TEST(Process, EnvironmentAndWorkingFolder)
{
    auto options = shell("echo \"$MIREL_X $(pwd)\"");
    options.environmentOverrides = {{"MIREL_X", "value"}};
    options.workingDirectory = "/tmp";
    options.standardOutput = StdioMode::Pipe;
    auto child = Process::spawn(options);
    ASSERT_TRUE(child);
    EXPECT_EQ(LineReader(child->standardOutput()).next().text, "value /tmp");
}

TEST(Process, StartFailuresGiveTheSystemsTextAlone)
{
    // Callers put the text into their own sentence ("Could not start Mirel’s
    // llama.cpp engine: ..."), so it must not name the program itself.
    char scratch[] = "/tmp/mirel-process-XXXXXX";
    ASSERT_NE(::mkdtemp(scratch), nullptr);
    std::string notExecutable = std::string(scratch) + "/plain";
    std::ofstream(notExecutable) << "#!/bin/sh\n"; // 0644 under the usual umask

    struct Case {
        const char* what;
        SpawnOptions options;
        const char* error;
    };
    SpawnOptions absent;
    absent.executable = "/nonexistent/program";
    SpawnOptions notInPath;
    notInPath.executable = "mirel-no-such-program";
    SpawnOptions denied;
    denied.executable = notExecutable;
    SpawnOptions badFolder = shell("true");
    badFolder.workingDirectory = "/nonexistent/folder";
    Case cases[] = {
        {"absent path", absent, "No such file or directory"},
        {"bare name not in PATH", notInPath, "No such file or directory"},
        {"not executable", denied, "Permission denied"},
        {"missing working folder", badFolder, "No such file or directory"},
    };
    for (const auto& c : cases) {
        auto failed = Process::spawn(c.options);
        ASSERT_FALSE(failed) << c.what;
        EXPECT_EQ(failed.error(), c.error) << c.what;
    }
    std::filesystem::remove_all(scratch);
}

TEST(Process, WaitForTimesOutThenKillReaps)
{
    auto child = Process::spawn(shell("exec sleep 30"));
    ASSERT_TRUE(child);
    EXPECT_FALSE(child->waitFor(std::chrono::milliseconds(20)).has_value());
    EXPECT_TRUE(child->isRunning());
    auto status = child->kill();
    EXPECT_TRUE(status.signaled);
    EXPECT_EQ(status.code, SIGKILL);
    EXPECT_FALSE(child->isRunning());
}

TEST(Process, EndNotifierWakesAtTheEndEvenOnceTheHandleHasReaped)
{
    auto child = Process::spawn(shell("exec sleep 30"));
    ASSERT_TRUE(child);
    auto ended = child->endNotifier();
    ASSERT_TRUE(ended) << ended.error();
    EXPECT_NE(::fcntl(*ended, F_GETFD) & FD_CLOEXEC, 0);
    struct pollfd watch {*ended, POLLIN, 0};
    EXPECT_EQ(::poll(&watch, 1, 0), 0); // still running
    child->kill();
    EXPECT_EQ(::poll(&watch, 1, 5000), 1);
    ::close(*ended);
    // Nothing left to watch once reaped.
    EXPECT_FALSE(child->endNotifier());
}

TEST(Process, PipesAreNotInheritedByLaterChildren)
{
    auto options = shell("cat");
    options.standardInput = StdioMode::Pipe;
    options.standardOutput = StdioMode::Pipe;
    auto first = Process::spawn(options);
    ASSERT_TRUE(first);
    int fd = first->standardInput();
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    // A second child must not hold the first one's input open, or closing it
    // would never end the first child.
    auto second = Process::spawn(shell("exec sleep 30"));
    ASSERT_TRUE(second);
    first->closeStandardInput();
    auto status = first->waitFor(std::chrono::seconds(10));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0));
}

TEST(Process, ChildGetsOnlyItsStandardStreams)
{
    // A descriptor opened the way some libraries do, without close-on-exec.
    // A high number, so it cannot be the one ls opens for the folder.
    int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(devNull, 0);
    int leaky = ::fcntl(devNull, F_DUPFD, 100);
    ::close(devNull);
    ASSERT_GE(leaky, 100);
    auto options = shell("ls /proc/self/fd");
    options.standardOutput = StdioMode::Pipe;
    auto child = Process::spawn(options);
    ::close(leaky);
    ASSERT_TRUE(child) << child.error();
    LineReader reader(child->standardOutput());
    std::vector<std::string> descriptors;
    for (auto line = reader.next(); line.kind == LineReader::Kind::Line; line = reader.next())
        descriptors.push_back(line.text);
    EXPECT_TRUE(child->wait().exitedWith(0));
    // ls itself holds one more while it reads the folder.
    ASSERT_LE(descriptors.size(), 4u);
    for (const auto& fd : {"0", "1", "2"})
        EXPECT_NE(std::find(descriptors.begin(), descriptors.end(), fd), descriptors.end()) << fd;
    EXPECT_EQ(std::find(descriptors.begin(), descriptors.end(), std::to_string(leaky)), descriptors.end());
}

TEST(Process, AHelperLeftToTheReaperRunsToItsEndAndLeavesNoZombie)
{
    char folder[] = "/tmp/mirel-reaper-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string cue = std::string(folder) + "/go";
    auto child = Process::spawn(shell("while [ ! -e '" + cue + "' ]; do sleep 0.01; done"));
    ASSERT_TRUE(child);
    const pid_t pid = child->pid();
    reapWhenEnded(std::move(*child));
    // Not killed with its handle: it runs until its cue.
    EXPECT_EQ(::kill(pid, 0), 0);
    std::ofstream(cue) << "go";
    // Reaped once it has ended (a zombie would still take the signal test);
    // the bound only catches a reaper that never comes.
    const auto hang = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < hang)
        ::usleep(10'000);
    EXPECT_NE(::kill(pid, 0), 0);
    std::filesystem::remove_all(folder);
}

TEST(Process, DroppedHandleKillsTheChild)
{
    pid_t pid;
    {
        auto child = Process::spawn(shell("exec sleep 30"));
        ASSERT_TRUE(child);
        pid = child->pid();
    }
    EXPECT_NE(::kill(pid, 0), 0);
}

} // namespace
} // namespace mirel
