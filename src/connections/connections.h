#pragma once
// The Google connections as far as the desktop core needs them: the
// operation lock that serialises all Google work, the review slot with its own
// lock, and the cancel notifier that ends a waiting sign-in. The connection
// code adds its members here.

#include <mutex>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/async/notifier.h"

namespace mirel_desktop_lib::connections {

struct Connections {
    static constexpr std::string_view kTypeName = "mirel_desktop_lib::connections::Connections";

    // Waits on these always carry a deadline or a stop token, hence timed.
    std::timed_mutex operation_lock;

    struct ReviewSlot {
        std::timed_mutex lock;
        // The review waiting for the user; the review code gives it its type.
        std::optional<nlohmann::json> review;
    } review_slot;

    // A running sign-in waits on it; a signal with nobody waiting is lost.
    mirel::Notifier cancel;
};

} // namespace mirel_desktop_lib::connections
