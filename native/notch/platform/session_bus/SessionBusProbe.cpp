/*
 * Tells whether the session bus at an address answers, using GIO on a worker thread. The probe and
 * its worker share one Shared block: run() retries connectOnce() and publishes Asking, Answered or
 * Failed under its mutex, waking settleWithin(), and the stored callback is run by whichever of
 * the worker or whenAnswered() sees the answer. The destructor marks the block ended, cancels any
 * connect in progress and joins the worker.
 */
#include "native/notch/platform/session_bus/SessionBusProbe.h"

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gio/gio.h>

namespace mirel::notch {

namespace {

// Between two tries at a bus that failed midway (a call timed out, the
// daemon restarted).
constexpr auto kRetryPause = std::chrono::seconds(2);

// Qt's bus library reads this; a transport it does not know fails at once.
constexpr const char* kAddressVariable = "DBUS_SESSION_BUS_ADDRESS";
constexpr const char* kNoBus = "disabled:";

} // namespace

struct SessionBusProbe::Shared {
    explicit Shared(std::string busAddress) : address(std::move(busAddress)), cancel(g_cancellable_new()) {}
    ~Shared() { g_object_unref(cancel); }

    const std::string address;
    GCancellable* const cancel;
    std::mutex mutex;
    std::condition_variable changed;
    State state = State::Asking;
    bool ended = false; // the probe is gone: stop asking
    std::function<void()> answered;

    // One connection, with the bus's greeting answered; none on failure.
    bool connectOnce()
    {
        GError* error = nullptr;
        // The message-bus flag makes GIO send the bus's Hello and wait for its reply, so a daemon
        // that takes the socket but never answers does not count as answered.
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address.c_str(),
            static_cast<GDBusConnectionFlags>(
                G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancel, &error);
        if (error)
            g_error_free(error);
        if (!connection)
            return false;
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        return true;
    }

    void run()
    {
        for (;;) {
            const bool ok = connectOnce();
            std::unique_lock lock(mutex);
            if (ended)
                return;
            if (ok) {
                state = State::Answered;
                // Moved out under the lock and called after it is released, so whenAnswered()
                // either stored the callback before this point or will see Answered and call it
                // itself.
                auto call = std::move(answered);
                lock.unlock();
                changed.notify_all();
                if (call)
                    call();
                return;
            }
            // Published before the pause so a waiting settleWithin() returns at once; a later
            // successful retry still moves the state to Answered.
            state = State::Failed;
            changed.notify_all();
            if (changed.wait_for(lock, kRetryPause, [&] { return ended; }))
                return;
        }
    }
};

std::optional<std::string> SessionBusProbe::sessionBusAddress()
{
    // A set, non-empty variable wins; otherwise, with XDG_RUNTIME_DIR=/run/user/1000, the result
    // is unix:path=/run/user/1000/bus when that file exists.
    if (const char* named = std::getenv(kAddressVariable); named && *named)
        return std::string(named);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return std::nullopt;
    std::error_code error;
    const auto socket = std::filesystem::path(runtime) / "bus";
    if (!std::filesystem::exists(socket, error))
        return std::nullopt;
    return "unix:path=" + socket.string();
}

std::shared_ptr<SessionBusProbe> SessionBusProbe::start(const std::string& address)
{
    return std::shared_ptr<SessionBusProbe>(new SessionBusProbe(std::make_shared<Shared>(address)));
}

SessionBusProbe::SessionBusProbe(std::shared_ptr<Shared> shared)
    : shared_(std::move(shared))
    , worker_([shared = shared_] { shared->run(); })
{
}

SessionBusProbe::~SessionBusProbe()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->ended = true;
        shared_->answered = nullptr;
    }
    shared_->changed.notify_all();
    // A connection still waiting for the bus gives up at once, and so does
    // the pause before a retry: the join is short.
    g_cancellable_cancel(shared_->cancel);
    worker_.join();
}

SessionBusProbe::State SessionBusProbe::settleWithin(std::chrono::milliseconds patience)
{
    std::unique_lock lock(shared_->mutex);
    // Returns Asking when patience runs out mid-connect, and Failed after a first failed try,
    // though a retry may still answer later.
    shared_->changed.wait_for(lock, patience, [&] { return shared_->state != State::Asking; });
    return shared_->state;
}

void SessionBusProbe::whenAnswered(std::function<void()> answered)
{
    std::unique_lock lock(shared_->mutex);
    if (shared_->state != State::Answered) {
        shared_->answered = std::move(answered);
        return;
    }
    lock.unlock();
    answered();
}

const std::string& SessionBusProbe::address() const
{
    return shared_->address;
}

HiddenSessionBus::HiddenSessionBus()
{
    // A variable that is set but empty is kept as empty; an unset one is unset again by
    // restoreEnvironment().
    if (const char* named = std::getenv(kAddressVariable))
        address_ = named;
    ::setenv(kAddressVariable, kNoBus, 1);
}

void HiddenSessionBus::restoreEnvironment()
{
    if (address_)
        ::setenv(kAddressVariable, address_->c_str(), 1);
    else
        ::unsetenv(kAddressVariable);
}

} // namespace mirel::notch
