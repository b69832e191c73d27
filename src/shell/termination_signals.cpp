#include "src/shell/termination_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace mirel_desktop_lib::shell {

namespace {

// The handler may only write to a pipe and store a lock-free flag; the
// loop reads the other end.
int signalPipe[2] = {-1, -1};
std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void on_signal(int signal)
{
    requested.store(true);
    const unsigned char number = static_cast<unsigned char>(signal);
    const int saved = errno;
    (void)::write(signalPipe[1], &number, 1);
    errno = saved;
}

} // namespace

bool termination_requested()
{
    return requested.load();
}

void quit_loop_on_termination_signals()
{
    auto* application = QCoreApplication::instance();
    if (!application || signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, application);
    QObject::connect(notifier, &QSocketNotifier::activated, application, [] {
        unsigned char number = 0;
        if (::read(signalPipe[0], &number, 1) == 1)
            QCoreApplication::exit(128 + number);
    });
    struct sigaction action {};
    action.sa_handler = on_signal;
    // The first request winds the loop down; the next one ends the process.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // A program started in a script's background (or under nohup) finds
        // Control+C (or the hang-up) ignored: its starter ends it on its own
        // terms, and the terminal's signal would count as the first of two.
        struct sigaction inherited {};
        if (signal != SIGTERM && ::sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace mirel_desktop_lib::shell
