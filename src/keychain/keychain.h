#pragma once
// The only door to the stored Google secrets. Every call, for any account,
// runs one at a time in request order; the store is asked on a worker
// thread (the Secret Service may block while it asks the user to unlock)
// and what it answered is remembered for the rest of the run, so the
// agent's tools do not reach the keyring on every call.
//
// A Secret Service can take calls and never answer (an unlock prompt that
// nobody sees, a hung daemon): the bus library then waits 25 s per call. A
// chat turn, a tool and the status page give up long before that; only
// what the user started and watches may wait for the keyring as long as it
// takes.

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include <tl/expected.hpp>

#include "common/async/fifo_lock.h"
#include "common/time/clock.h"
#include "src/keychain/secret_store.h"

namespace mirel_desktop_lib::keychain {

// The service attribute of every item this program reads or writes.
inline constexpr std::string_view kGoogleService = "com.mirel.desktop.google";

struct KeychainOperation {
    enum class Kind { Load, Save, Delete };
    Kind kind = Kind::Load;
    std::string text; // what Save stores

    static KeychainOperation load() { return {Kind::Load, {}}; }
    static KeychainOperation save(std::string text) { return {Kind::Save, std::move(text)}; }
    static KeychainOperation remove() { return {Kind::Delete, {}}; }
};

// How long a call waits for the keyring, counted from the call's start.
enum class KeychainPatience {
    // The cache's brief wait, then "The keyring did not answer. …": for
    // whatever a prompt or the status page waits on.
    Brief,
    // Until the keyring answers (or the stop request): saving a sign-in,
    // importing a client, disconnecting, where an unlock prompt may take
    // the user a while.
    UntilAnswered,
};

// What a prompt may lose to a keyring that does not answer.
inline constexpr std::chrono::milliseconds kBriefKeychainWait{1500};

// Signalled when one store call has ended, however it ended.
struct StoreCallEnd;

// The lock and the memory of answers. The process has one
// (process_keychain_cache); tests make their own on a memory store, and
// time the brief wait on a clock of their own.
class KeychainCache {
public:
    explicit KeychainCache(std::shared_ptr<SecretStore> store,
        std::chrono::milliseconds briefWait = kBriefKeychainWait,
        const mirel::Clock& clock = mirel::SystemClock::shared())
        : store_(std::move(store))
        , briefWait_(briefWait)
        , clock_(clock)
    {
    }
    // Makes a store call still running give up, and joins its thread.
    ~KeychainCache();
    KeychainCache(const KeychainCache&) = delete;
    KeychainCache& operator=(const KeychainCache&) = delete;

private:
    friend tl::expected<std::optional<std::string>, std::string> keychain_call(
        KeychainCache&, std::string_view, const KeychainOperation&, std::stop_token, KeychainPatience);

    std::shared_ptr<SecretStore> store_;
    const std::chrono::milliseconds briefWait_;
    const mirel::Clock& clock_;
    mirel::FifoLock lock_;
    // Under lock_. The end of a store call whose caller stopped waiting: the
    // keyring is asked one call at a time, so the next call waits for it
    // (within its own patience) before it asks anything.
    std::shared_ptr<StoreCallEnd> unanswered_;
    // Under lock_. The thread of the last store call: joined before the next
    // one starts, once the call has ended, and at the cache's end.
    std::thread worker_;
    // Under lock_. By account (the service is always kGoogleService): a text
    // is what the item holds, none that there is no item; no entry means
    // the store must be asked.
    std::unordered_map<std::string, std::optional<std::string>> answers_;
};

// Load: the item's text, or none when there is no item. Save and Delete:
// none on success. Failures are the user's sentence; a stop request while
// waiting gives "Keyring operation failed.", a brief call that outlasts its
// wait "The keyring did not answer. …" (either way a store call already
// running finishes and its answer is dropped, not remembered).
[[nodiscard]] tl::expected<std::optional<std::string>, std::string> keychain_call(KeychainCache& cache,
    std::string_view account, const KeychainOperation& operation, std::stop_token stop = {},
    KeychainPatience patience = KeychainPatience::Brief);

// The process's cache on the desktop's Secret Service, made on first use and
// never destroyed (workers may still be finishing at exit).
KeychainCache& process_keychain_cache();

} // namespace mirel_desktop_lib::keychain
