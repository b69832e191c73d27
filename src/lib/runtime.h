#pragma once
// Client state of the local model service, as far as the desktop core uses
// it: the cancel notifier that `cancel_model_operation` signals and the
// running request that `close_conversation` and `voice-cancel` cancel by key.
// The model client adds its process and activity time here.

#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/async/notifier.h"

namespace mirel_desktop_lib {

class Runtime {
public:
    static constexpr std::string_view kTypeName = "mirel_desktop_lib::Runtime";

    struct RunningRequest {
        std::string cancelKey;
        std::stop_source token;
    };

    // Wakes every request waiting for its reply now; nothing is kept for later.
    mirel::Notifier cancel;

    // Notifies the running request's token when its cancel key equals `id`
    // byte for byte; the request removes its own entry when it ends.
    void cancel_request_by_id(std::string_view id);

    void set_running_request(std::optional<RunningRequest> request);

private:
    std::mutex mutex_;
    std::optional<RunningRequest> running_request_;
};

} // namespace mirel_desktop_lib
