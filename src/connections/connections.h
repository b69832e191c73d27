#pragma once
// The Google connections as far as the desktop core needs them: the
// operation slot that serialises all Google work, the pending review with
// its own lock, the cancel notifier that ends a waiting sign-in, and where
// the secrets and the built-in OAuth client come from.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/async/fifo_lock.h"
#include "common/async/notifier.h"
#include "src/agent_tools/action_review.h"
#include "src/connections/built_in_client.h"
#include "src/keychain/keychain.h"

namespace mirel_desktop_lib::connections {

struct Connections {
    // One connection operation at a time. Connect, disconnect and configure
    // try it and refuse when busy; the snapshot queues for it, in order.
    // Taken before the pending-review lock and the Keychain's lock.
    mirel::FifoLock operation_slot;

    struct PendingReview {
        mirel::FifoLock lock;
        // The copy of the reviewed change that an approval carries out;
        // connecting or disconnecting a service empties it.
        std::optional<agent_tools::ActionReview> review;
    } pending_review;

    // A running sign-in waits on it; a signal with nobody waiting is lost.
    mirel::Notifier cancel;

    // Where credentials and the imported client live: the process's Secret
    // Service, or a memory store in tests.
    keychain::KeychainCache* keychain = &keychain::process_keychain_cache();
    // The client used when none was imported (blank: none).
    std::string_view built_in_client = built_in_client_text();
};

} // namespace mirel_desktop_lib::connections
