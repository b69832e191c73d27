#pragma once
// The page's four commands for the local model: each checks the arguments the
// command table has read, sends one or two requests through the model client
// and answers the page.

#include <cstdint>
#include <optional>

#include "src/model_service/model_request.h"
#include "src/shell/arguments.h"
#include "src/shell/command.h"
#include "src/shell/resolver.h"

namespace mirel_desktop_lib {

[[nodiscard]] shell::Answer runtime_status(const ModelService& service, const shell::CommandCall& call);
[[nodiscard]] shell::Answer download_model(
    const ModelService& service, const shell::CommandCall& call, const shell::Arguments& args);
[[nodiscard]] shell::Answer remove_model(
    const ModelService& service, const shell::CommandCall& call, const shell::Arguments& args);
[[nodiscard]] shell::Answer configure_model(
    const ModelService& service, const shell::CommandCall& call, const shell::Arguments& args);

// 4096, 8192, 16384 or 32768 tokens.
bool is_allowed_context_size(std::uint64_t size);

} // namespace mirel_desktop_lib
