#include "src/keychain/keychain.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/async/one_shot.h"
#include "common/text/utf8.h"
#include "common/time/deadline.h"
#include "src/keychain/libsecret_store.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::keychain {

namespace {

using Answer = tl::expected<std::optional<std::string>, std::string>;

// What the store says, in the user's words.
[[nodiscard]] Answer ask_store(SecretStore& store, std::string_view account, const KeychainOperation& operation)
{
    using sentences::kAllowKeychainAccess;
    switch (operation.kind) {
    case KeychainOperation::Kind::Load: {
        auto bytes = store.read(kGoogleService, account);
        if (!bytes)
            return tl::make_unexpected(std::string(kAllowKeychainAccess));
        if (*bytes && !mirel::isValidUtf8(**bytes))
            return tl::make_unexpected(std::string(sentences::kInvalidKeychainCredential));
        return *bytes;
    }
    case KeychainOperation::Kind::Save:
        if (!store.write(kGoogleService, account, operation.text))
            return tl::make_unexpected(std::string(sentences::kCouldNotSaveCredentials));
        return std::nullopt;
    case KeychainOperation::Kind::Delete:
        if (!store.remove(kGoogleService, account))
            return tl::make_unexpected(std::string(sentences::kCouldNotRemoveCredentials));
        return std::nullopt;
    }
    return tl::make_unexpected(std::string(sentences::kKeychainOperationFailed));
}

using Deadline = mirel::Clock::Steady::time_point;

Answer failed()
{
    return tl::make_unexpected(std::string(sentences::kKeychainOperationFailed));
}

// A wait that ended without an answer: stopped, or out of patience.
Answer gave_up(const std::stop_token& stop)
{
    if (stop.stop_requested())
        return failed();
    return tl::make_unexpected(std::string(sentences::kKeyringDidNotAnswer));
}

} // namespace

struct StoreCallEnd {
    std::mutex mutex;
    std::condition_variable_any changed;
    bool ended = false;

    void signal()
    {
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        changed.notify_all();
    }
    // True once the call has ended; false at the deadline on `clock` or the
    // stop request.
    [[nodiscard]] bool wait_until(const mirel::Clock& clock, Deadline deadline, std::stop_token stop)
    {
        std::unique_lock lock(mutex);
        return mirel::waitOnClock(changed, lock, clock, deadline, stop, [&] { return ended; });
    }
};

namespace {

// Runs the store call on `worker`, a thread of the cache's own, and waits for
// it until the deadline on `clock` or the stop request. The thread keeps the
// store alive and outlives an abandoned wait; the call after it waits for
// its end first and joins it. Called with the cache's lock held.
[[nodiscard]] Answer ask_store_on_worker(const std::shared_ptr<SecretStore>& store,
    std::shared_ptr<StoreCallEnd>& unanswered, std::thread& worker, std::string_view account,
    const KeychainOperation& operation, const mirel::Clock& clock, Deadline deadline, std::stop_token stop)
{
    if (unanswered) {
        if (!unanswered->wait_until(clock, deadline, stop))
            return gave_up(stop);
        unanswered.reset();
    }
    // Its call has ended: the join waits only for its return.
    if (worker.joinable())
        worker.join();
    auto end = std::make_shared<StoreCallEnd>();
    auto [sender, receiver] = mirel::OneShot<Answer>::make();
    try {
        worker = std::thread([store, account = std::string(account), operation, end, sender = std::move(sender)]() mutable {
            try {
                sender.send(ask_store(*store, account, operation));
            } catch (...) {
                // The sender closes unsent: the caller reports the failure.
            }
            end->signal();
        });
    } catch (const std::system_error&) {
        return failed();
    }
    std::optional<Answer> answer;
    switch (receiver.waitUntil(clock, deadline, answer, stop)) {
    case mirel::OneShot<Answer>::Receiver::Outcome::Value:
        return std::move(*answer);
    case mirel::OneShot<Answer>::Receiver::Outcome::Closed:
        return failed();
    case mirel::OneShot<Answer>::Receiver::Outcome::TimedOut:
        break;
    }
    unanswered = std::move(end);
    return gave_up(stop);
}

} // namespace

Answer keychain_call(KeychainCache& cache, std::string_view account, const KeychainOperation& operation,
    std::stop_token stop, KeychainPatience patience)
{
    const Deadline deadline
        = patience == KeychainPatience::Brief ? cache.clock_.now() + cache.briefWait_ : Deadline::max();
    auto guard = cache.lock_.acquireUntil(cache.clock_, deadline, stop);
    if (!guard)
        return gave_up(stop);
    const std::string key(account);
    auto ask = [&] {
        return ask_store_on_worker(
            cache.store_, cache.unanswered_, cache.worker_, account, operation, cache.clock_, deadline, stop);
    };

    if (operation.kind == KeychainOperation::Kind::Load) {
        if (auto found = cache.answers_.find(key); found != cache.answers_.end())
            return found->second;
        Answer answer = ask();
        if (answer)
            cache.answers_[key] = *answer;
        return answer;
    }

    // Until the store confirms, nobody may be told the old answer.
    cache.answers_.erase(key);
    Answer answer = ask();
    if (answer) {
        cache.answers_[key] = operation.kind == KeychainOperation::Kind::Save
            ? std::optional<std::string>(operation.text)
            : std::nullopt;
    }
    return answer;
}

KeychainCache::~KeychainCache()
{
    if (!worker_.joinable())
        return;
    store_->give_up();
    worker_.join();
}

KeychainCache& process_keychain_cache()
{
    static auto* cache = new KeychainCache(std::make_shared<LibsecretStore>());
    return *cache;
}

} // namespace mirel_desktop_lib::keychain
