#include "src/keychain/keychain.h"

#include <system_error>
#include <thread>

#include "common/async/one_shot.h"
#include "common/text/utf8.h"
#include "src/keychain/libsecret_store.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::keychain {

namespace {

using Answer = tl::expected<std::optional<std::string>, std::string>;

// What the store says, in the user's words.
[[nodiscard]] Answer ask_store(SecretStore& store, std::string_view account, const KeychainOperation& operation)
{
    using mirel::sentences::kAllowKeychainAccess;
    switch (operation.kind) {
    case KeychainOperation::Kind::Load: {
        auto bytes = store.read(kGoogleService, account);
        if (!bytes)
            return tl::make_unexpected(std::string(kAllowKeychainAccess));
        if (*bytes && !mirel::isValidUtf8(**bytes))
            return tl::make_unexpected(std::string(mirel::sentences::kInvalidKeychainCredential));
        return *bytes;
    }
    case KeychainOperation::Kind::Save:
        if (!store.write(kGoogleService, account, operation.text))
            return tl::make_unexpected(std::string(mirel::sentences::kCouldNotSaveCredentials));
        return std::nullopt;
    case KeychainOperation::Kind::Delete:
        if (!store.remove(kGoogleService, account))
            return tl::make_unexpected(std::string(mirel::sentences::kCouldNotRemoveCredentials));
        return std::nullopt;
    }
    return tl::make_unexpected(std::string(mirel::sentences::kKeychainOperationFailed));
}

// Runs the store call on its own thread and waits for it, or for the stop
// request. The thread keeps the store alive and outlives an abandoned wait.
[[nodiscard]] Answer ask_store_on_worker(const std::shared_ptr<SecretStore>& store, std::string_view account,
    const KeychainOperation& operation, std::stop_token stop)
{
    auto failed = tl::make_unexpected(std::string(mirel::sentences::kKeychainOperationFailed));
    auto [sender, receiver] = mirel::OneShot<Answer>::make();
    try {
        std::thread([store, account = std::string(account), operation, sender = std::move(sender)]() mutable {
            try {
                sender.send(ask_store(*store, account, operation));
            } catch (...) {
                // The sender closes unsent: the caller reports the failure.
            }
        }).detach();
    } catch (const std::system_error&) {
        return failed;
    }
    std::optional<Answer> answer;
    if (receiver.waitUntil(std::chrono::steady_clock::time_point::max(), answer, stop)
        != mirel::OneShot<Answer>::Receiver::Outcome::Value)
        return failed;
    return std::move(*answer);
}

} // namespace

Answer keychain_call(
    KeychainCache& cache, std::string_view account, const KeychainOperation& operation, std::stop_token stop)
{
    auto guard = cache.lock_.acquire(stop);
    if (!guard)
        return tl::make_unexpected(std::string(mirel::sentences::kKeychainOperationFailed));
    const std::string key(account);

    if (operation.kind == KeychainOperation::Kind::Load) {
        if (auto found = cache.answers_.find(key); found != cache.answers_.end())
            return found->second;
        Answer answer = ask_store_on_worker(cache.store_, account, operation, stop);
        if (answer)
            cache.answers_[key] = *answer;
        return answer;
    }

    // Until the store confirms, nobody may be told the old answer.
    cache.answers_.erase(key);
    Answer answer = ask_store_on_worker(cache.store_, account, operation, stop);
    if (answer) {
        cache.answers_[key] = operation.kind == KeychainOperation::Kind::Save
            ? std::optional<std::string>(operation.text)
            : std::nullopt;
    }
    return answer;
}

KeychainCache& process_keychain_cache()
{
    static auto* cache = new KeychainCache(std::make_shared<LibsecretStore>());
    return *cache;
}

} // namespace mirel_desktop_lib::keychain
