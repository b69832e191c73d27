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

} // namespace
} // namespace mirel
