#pragma once
// Folds older turns of a chat tab into compact session notes: one plain chat
// request to the local model, without tools, images or tool loop.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "src/model_service/model_request.h"
#include "src/shell/arguments.h"
#include "src/shell/command.h"
#include "src/shell/resolver.h"

namespace mirel_desktop_lib {

inline constexpr std::size_t kMaxSummarySourceBytes = 16000;
inline constexpr std::uint64_t kMinSummaryBudget = 320;
inline constexpr std::uint64_t kMaxSummaryBudget = 2400;

// The chat request for the notes: the fixed prompt asks for at most
// budget ÷ 8 words; the conversation id is also the cancel key.
nlohmann::json summary_request(
    std::string_view model, std::string_view conversationId, std::string_view source, std::uint64_t budget);

// The notes in the service's result: its "text" when it is an object, the
// result itself when it is a text; none otherwise.
[[nodiscard]] tl::expected<std::string, std::string> summary_text(const nlohmann::json& result);

[[nodiscard]] shell::Answer summarize_conversation(
    const ModelService& service, const shell::CommandCall& call, const shell::Arguments& args);

} // namespace mirel_desktop_lib
