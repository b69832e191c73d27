/*
 * Gives a test one memory store shared with the KeychainCache built on it, so items can be seeded
 * or checked directly under kGoogleService.
 */
#pragma once
// A Keychain on a memory store, for the connection tests.

#include <memory>

#include "src/keychain/keychain.h"
#include "src/keychain/testing/memory_secret_store.h"

namespace mirel_desktop_lib::connections {

struct TestKeychain {
    std::shared_ptr<keychain::MemorySecretStore> store = std::make_shared<keychain::MemorySecretStore>();
    // Must stay after store: members initialize in declaration order.
    keychain::KeychainCache cache{store};

    void put(std::string_view account, std::string text) { store->put(keychain::kGoogleService, account, std::move(text)); }
    std::optional<std::string> item(std::string_view account) const
    {
        return store->item(keychain::kGoogleService, account);
    }
};

} // namespace mirel_desktop_lib::connections
