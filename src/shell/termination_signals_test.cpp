// Which signals wind the desktop's loop down, checked in a child process so
// that the test program keeps its own signal handling.

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "src/shell/termination_signals.h"

namespace mirel_desktop_lib::shell {
namespace {

bool ignored(int signal)
{
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Runs `body` in a child with SIGINT and SIGHUP ignored, as a script's
// background job (or nohup) starts it, and answers the child's exit status.
int in_background_child(int (*body)())
{
    pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGINT, SIG_IGN);
        ::signal(SIGHUP, SIG_IGN);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(TerminationSignals, AnIgnoredControlCStaysIgnoredAndTerminationWindsTheLoopDown)
{
    int status = in_background_child([] {
        int argc = 1;
        char name[] = "desktop";
        char* argv[] = {name, nullptr};
        QCoreApplication application(argc, argv);
        quit_loop_on_termination_signals();
        if (!ignored(SIGINT) || !ignored(SIGHUP))
            return 1;
        ::raise(SIGINT); // the terminal's Control+C reaches the whole group
        ::raise(SIGTERM); // the starter's own request
        int code = application.exec();
        return code == 128 + SIGTERM && termination_requested() ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
}

TEST(TerminationSignals, ControlCWindsTheLoopDownWhereItIsNotIgnored)
{
    pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGINT, SIG_DFL);
        int argc = 1;
        char name[] = "desktop";
        char* argv[] = {name, nullptr};
        QCoreApplication application(argc, argv);
        quit_loop_on_termination_signals();
        ::raise(SIGINT);
        ::_exit(application.exec() == 128 + SIGINT ? 0 : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
} // namespace mirel_desktop_lib::shell
