#pragma once
// The desktop's Secret Service (GNOME Keyring, KWallet) through libsecret.
// Items are found by the attributes "service" and "account" alone, whatever
// schema wrote them, so an item made with `secret-tool store` counts as
// ours. A save sets the secret of the items found, and creates one (with a
// fixed label, in the default collection) only when there is none, so a
// save never leaves two items for one account. There is no plain-file
// fallback: without a Secret Service nothing is stored, so reads find no
// item and saves and removals fail.

#include "src/keychain/secret_store.h"

typedef struct _GCancellable GCancellable;

namespace mirel_desktop_lib::keychain {

class LibsecretStore final : public SecretStore {
public:
    LibsecretStore();
    ~LibsecretStore() override;
    LibsecretStore(const LibsecretStore&) = delete;
    LibsecretStore& operator=(const LibsecretStore&) = delete;

    [[nodiscard]] tl::expected<std::optional<std::string>, std::string> read(
        std::string_view service, std::string_view account) override;
    [[nodiscard]] tl::expected<void, std::string> write(
        std::string_view service, std::string_view account, std::string_view bytes) override;
    [[nodiscard]] tl::expected<void, std::string> remove(std::string_view service, std::string_view account) override;
    void give_up() override;

private:
    // Handed to every call on the bus: a keyring that waits for an unlock
    // prompt, or a daemon that never answers, lets go once it is cancelled.
    GCancellable* cancel_;
};

} // namespace mirel_desktop_lib::keychain
