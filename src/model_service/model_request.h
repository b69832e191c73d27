#pragma once
// The only way from mirel-desktop to mirel-llama: one request at a time,
// progress relayed to the page as `model-progress`, cancel on demand, an
// hour's deadline, a watch that ends a service found stopped or ended, and
// the service stopped whenever the exchange broke.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "src/model_service/closed_conversations.h"
#include "src/model_service/runtime.h"
#include "src/shell/app.h"

namespace mirel_desktop_lib {

// What a room that sends model requests takes: the client's state and the
// conversations closed since.
struct ModelService {
    Runtime& runtime;
    const ClosedConversations& closed;
};

// Sends `request` (an object with "action" and its fields, optionally
// "audioRequestID" as the cancel key and "conversationID") and returns the
// reply's "result" value, or one sentence for the user.
[[nodiscard]] tl::expected<nlohmann::json, std::string> run_model_request(
    const ModelService& service, const shell::AppHandle& app, const nlohmann::json& request);

// Fails with "Conversation closed." when `conversationId` has been closed.
[[nodiscard]] tl::expected<void, std::string> check_conversation_open(
    const ClosedConversations& closed, std::optional<std::string_view> conversationId);

// Model requests that count as activity for the idle watcher.
bool is_model_activity(std::string_view action);

} // namespace mirel_desktop_lib
