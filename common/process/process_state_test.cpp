#include "common/process/process_state.h"

#include <csignal>
#include <filesystem>
#include <optional>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/process/process.h"
#include "tests/support/wait_for.h"

namespace mirel {
namespace {

// A child that sleeps under a name with ") T (" in it, as a hostile
// program name may read: the state is found after the name, whatever it holds.
std::optional<Process> sleeper()
{
    auto folder = std::filesystem::temp_directory_path() / ("state-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto link = folder / ") T (";
    std::filesystem::remove(link);
    std::filesystem::create_symlink("/bin/sleep", link);
    SpawnOptions options;
    options.executable = link;
    options.arguments = {"30"};
    auto child = Process::spawn(options);
    std::filesystem::remove_all(folder);
    EXPECT_TRUE(child) << child.error();
    return child ? std::optional<Process>(std::move(*child)) : std::nullopt;
}

TEST(ProcessState, RunningStoppedLetGoEndedAndGone)
{
    auto started = sleeper();
    ASSERT_TRUE(started);
    Process& child = *started;
    const pid_t pid = child.pid();
    EXPECT_EQ(processState(pid), ProcessState::Running);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    EXPECT_TRUE(testing::waitFor([&] { return processState(pid) == ProcessState::Stopped; }));
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    EXPECT_TRUE(testing::waitFor([&] { return processState(pid) == ProcessState::Running; }));
    // Ended, not yet reaped: a zombie.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    auto ended = child.endNotifier();
    ASSERT_TRUE(ended) << ended.error();
    EXPECT_TRUE(testing::waitFor([&] { return processState(pid) == ProcessState::Ended; }));
    ::close(*ended);
    child.wait();
    EXPECT_EQ(processState(pid), ProcessState::Ended);
    EXPECT_EQ(processState(0), ProcessState::Ended);
    EXPECT_EQ(processState(-1), ProcessState::Ended);
}

// The kernel's two texts, as a process named anything may make them read:
// the fields are found after the last ")", and anything else is no reading.
TEST(ProcessProgress, ReadFromTheKernelsTextsOrNotAtAll)
{
    // pid (name) state ppid pgrp session tty tpgid flags minflt cminflt majflt ...
    const std::string tail = " 1 1 1 0 -1 4194304 83 0 7 0 149 1 0 0 20 0 1 0 71855\n";
    const std::string schedstat = "1513843627 180172672 60\n";
    struct Case {
        const char* what;
        std::string stat;
        std::string schedstat;
        std::optional<char> state; // none: no reading
    };
    const Case cases[] = {
        {"a plain name", "25316 (sh) R" + tail, schedstat, 'R'},
        {"a name that mimics the fields", "25316 (a) T 1 1 1 0 -1 0 0 0 999 0 (b) S" + tail, schedstat, 'S'},
        {"a name with spaces", "25316 (x y z) D" + tail, schedstat, 'D'},
        {"stopped", "25316 (sh) t" + tail, schedstat, 't'},
        {"no name", "25316 R" + tail, schedstat, std::nullopt},
        {"cut after the name", "25316 (sh)", schedstat, std::nullopt},
        {"cut before the faults", "25316 (sh) R 1 1 1 0 -1 4194304 83", schedstat, std::nullopt},
        {"two letters of state", "25316 (sh) RS" + tail, schedstat, std::nullopt},
        {"faults not a number", "25316 (sh) R 1 1 1 0 -1 4194304 83 0 x7 0 149", schedstat, std::nullopt},
        {"negative faults", "25316 (sh) R 1 1 1 0 -1 4194304 83 0 -7 0 149", schedstat, std::nullopt},
        {"no scheduler statistics", "25316 (sh) R" + tail, "", std::nullopt},
        {"one figure of them", "25316 (sh) R" + tail, "1513843627\n", std::nullopt},
        {"a figure too large", "25316 (sh) R" + tail, "99999999999999999999 1 1\n", std::nullopt},
        {"beyond a duration", "25316 (sh) R" + tail, "9223372036854775808 1 1\n", std::nullopt},
        {"nothing", "", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto progress = parseProcessProgress(c.stat, c.schedstat);
        ASSERT_EQ(progress.has_value(), c.state.has_value());
        if (!progress)
            continue;
        EXPECT_EQ(progress->state, *c.state);
        EXPECT_EQ(progress->majorFaults, 7u);
        EXPECT_EQ(progress->onProcessor, std::chrono::nanoseconds(1513843627));
        EXPECT_EQ(progress->waitedForProcessor, std::chrono::nanoseconds(180172672));
    }
}

// A real child as the kernel counts it: asleep it runs on no processor,
// stopped it says so, and spinning its time on a processor grows. A
// process that is gone has no reading.
TEST(ProcessProgress, OfARealChildAsleepStoppedSpinningAndGone)
{
    auto started = sleeper();
    ASSERT_TRUE(started);
    const pid_t pid = started->pid();
    ASSERT_TRUE(testing::waitFor([&] {
        auto progress = processProgress(pid);
        return progress && progress->state == 'S';
    }));
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    EXPECT_TRUE(testing::waitFor([&] {
        auto progress = processProgress(pid);
        return progress && progress->state == 'T';
    }));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    started->wait();
    EXPECT_FALSE(processProgress(pid));
    EXPECT_FALSE(processProgress(0));

    SpawnOptions options;
    options.executable = "/bin/sh";
    options.arguments = {"-c", "while :; do :; done"};
    auto spinner = Process::spawn(options);
    ASSERT_TRUE(spinner) << spinner.error();
    auto first = processProgress(spinner->pid());
    ASSERT_TRUE(first);
    EXPECT_TRUE(testing::waitFor([&] {
        auto now = processProgress(spinner->pid());
        return now && now->onProcessor > first->onProcessor + std::chrono::milliseconds(50);
    })) << "a spinning child ran on no processor";
}

} // namespace
} // namespace mirel
