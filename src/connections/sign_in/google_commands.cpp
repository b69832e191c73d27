#include "src/connections/sign_in/google_commands.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>

#include "common/async/wake_fd.h"
#include "common/failure.h"
#include "common/time/deadline.h"
#include "src/connections/connection_snapshot.h"
#include "src/connections/credential.h"
#include "src/connections/oauth_client.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::connections {

using mirel::fail;

namespace {

namespace sentences = mirel_desktop_lib::sentences;

bool known_service(std::string_view service)
{
    return service == "gmail" || service == "calendar";
}

// Calls `on_deadline` once when `deadline` passes on `clock`, unless the
// watch ends first. The connect's waits (the Keychain, the browser, Google)
// all stop on one token, so this is what bounds each of them.
class DeadlineWatch {
public:
    DeadlineWatch(const mirel::Clock& clock, mirel::Clock::Steady::time_point deadline,
        std::function<void()> on_deadline)
        : thread_([&clock, deadline, on_deadline = std::move(on_deadline)](std::stop_token ended) {
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            while (!ended.stop_requested()) {
                if (mirel::deadlinePassed(clock, deadline)) {
                    on_deadline();
                    return;
                }
                // The system clock's deadline is a real time to sleep until;
                // a test clock moves by hand and is looked at every slice.
                auto wait = &clock == &mirel::SystemClock::shared()
                    ? std::chrono::ceil<std::chrono::milliseconds>(deadline - clock.now())
                    : mirel::nextSlice(clock, deadline);
                never.wait_for(lock, ended, wait, [] { return false; });
            }
        })
    {
    }

private:
    std::jthread thread_;
};

} // namespace

tl::expected<nlohmann::ordered_json, std::string> google_status_value(Connections& connections, std::stop_token stop)
{
    // Not behind the operation slot: a sign-in holds it while the user is in
    // the browser, and the menu asks for the status meanwhile. What is stored
    // is the answer; the connect's own end brings the change.
    auto snapshot = stored_connections(connections, stop);
    if (!snapshot)
        return tl::make_unexpected(snapshot.error());
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& connection : snapshot->connections) {
        nlohmann::ordered_json capabilities = nlohmann::ordered_json::object();
        capabilities["read"] = connection.capabilities.read;
        capabilities["write"] = connection.capabilities.write;
        capabilities["calendars"] = connection.capabilities.calendars;
        capabilities["modify"] = connection.capabilities.modify;
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        entry["id"] = connection.service;
        entry["email"] = connection.account ? nlohmann::ordered_json(*connection.account) : nlohmann::ordered_json(nullptr);
        entry["capabilities"] = std::move(capabilities);
        list.push_back(std::move(entry));
    }
    nlohmann::ordered_json status = nlohmann::ordered_json::object();
    status["configured"] = snapshot->configured;
    status["connections"] = std::move(list);
    return status;
}

void empty_pending_review(Connections& connections)
{
    // The review lock's own wait has no bound of its own here: whoever holds
    // it only swaps the record in or out.
    auto guard = connections.pending_review.lock.acquire(std::stop_token{});
    connections.pending_review.review.reset();
}

tl::expected<void, std::string> connect_google(const GoogleCommandEnvironment& environment, std::string_view service)
{
    auto scope_list = service_scope_list(service);
    if (!scope_list)
        return fail(sentences::kUnknownConnection);
    Connections& connections = *environment.connections;
    auto slot = connections.operation_slot.tryAcquire();
    if (!slot)
        return fail(sentences::kGoogleOperationRunning);

    // Subscribed before the sign-in starts, so a cancel pressed as soon as
    // the browser shows up is never lost; one pressed before is not ours.
    auto wake = mirel::WakeFd::create();
    if (!wake)
        return fail(sentences::kCouldNotStartSignInListener);
    std::stop_source abandon;
    auto cancel_ticket = connections.cancel.subscribe();
    std::optional<mirel::Notifier::Listener> listening;
    listening.emplace(connections.cancel.listen([&wake, &abandon] {
        abandon.request_stop();
        wake->wake();
    }));

    SignInSetup setup = environment.sign_in;
    setup.keychain = connections.keychain;
    setup.built_in_client = connections.built_in_client;
    ListenerBounds bounds;
    bounds.wake_fd = wake->fd();
    bounds.clock = setup.clock;
    bounds.deadline = setup.clock->now() + environment.connect_time;
    std::optional<DeadlineWatch> watch;
    try {
        watch.emplace(*setup.clock, bounds.deadline, [&wake, &abandon] {
            abandon.request_stop();
            wake->wake();
        });
    } catch (const std::system_error&) {
        return fail(sentences::kCouldNotStartSignInListener);
    }
    const auto timed_out = [&] {
        return mirel::deadlinePassed(*setup.clock, bounds.deadline);
    };
    auto credential = google_sign_in(service, *scope_list, setup, bounds, abandon.get_token());
    listening.reset();

    // The cancel first, then the sign-in's own end, then the deadline. A
    // sign-in that ends after its time (the code exchange answered late)
    // stores nothing.
    if (cancel_ticket.notified())
        return fail(sentences::kSignInCanceled);
    if (!credential) {
        if (!credential.error().abandoned && !timed_out())
            return tl::make_unexpected(std::move(credential.error().sentence));
        return fail(sentences::kSignInTimedOut);
    }
    if (timed_out())
        return fail(sentences::kSignInTimedOut);

    empty_pending_review(connections);
    // The save is a wait too (an unlock prompt may stay open): it gives up at
    // the deadline, and the Keychain then remembers nothing of it.
    if (auto saved = save_credential(*connections.keychain, service, *credential, abandon.get_token(),
            keychain::KeychainPatience::UntilAnswered);
        !saved) {
        if (timed_out())
            return fail(sentences::kSignInTimedOut);
        return tl::make_unexpected(saved.error());
    }
    watch.reset();
    if (environment.connections_changed)
        environment.connections_changed();
    return {};
}

tl::expected<void, std::string> disconnect_google(const GoogleCommandEnvironment& environment, std::string_view service)
{
    if (!known_service(service))
        return fail(sentences::kUnknownConnection);
    Connections& connections = *environment.connections;
    auto slot = connections.operation_slot.tryAcquire();
    if (!slot)
        return fail(sentences::kFinishGoogleOperation);
    empty_pending_review(connections);
    // The user asked for it and waits: an unlock prompt may take a while.
    auto deleted = keychain::keychain_call(
        *connections.keychain, service, keychain::KeychainOperation::remove(), {}, keychain::KeychainPatience::UntilAnswered);
    if (!deleted)
        return tl::make_unexpected(deleted.error());
    if (environment.connections_changed)
        environment.connections_changed();
    return {};
}

tl::expected<void, std::string> configure_google(
    const GoogleCommandEnvironment& environment, std::string_view configuration)
{
    auto client = parse_oauth_client_json(configuration);
    if (!client)
        return tl::make_unexpected(client.error());
    Connections& connections = *environment.connections;
    auto slot = connections.operation_slot.tryAcquire();
    if (!slot)
        return fail(sentences::kFinishGoogleOperation);
    for (std::string_view service : {"calendar", "gmail"}) {
        auto stored = load_credential(*connections.keychain, service, {}, keychain::KeychainPatience::UntilAnswered);
        if (!stored)
            return tl::make_unexpected(stored.error());
        if (*stored)
            return fail(sentences::kDisconnectBeforeReplacingClient);
    }
    return save_oauth_client(*connections.keychain, *client, {}, keychain::KeychainPatience::UntilAnswered);
}

std::optional<std::string_view> google_help_address(std::string_view page)
{
    if (page == "setup")
        return "https://console.cloud.google.com/auth/clients";
    if (page == "apis")
        return "https://console.cloud.google.com/apis/library";
    if (page == "access")
        return "https://myaccount.google.com/connections";
    return std::nullopt;
}

} // namespace mirel_desktop_lib::connections
