#pragma once
// The page's four commands for the local model: each checks the arguments the
// command table has read, sends one or two requests through the model client
// and answers the page.

#include <cstdint>
#include <optional>

#include "src/shell/arguments.h"
#include "src/shell/command.h"
#include "src/shell/resolver.h"

namespace mirel_desktop_lib {

[[nodiscard]] mirel::shell::Answer runtime_status(const mirel::shell::CommandCall& call);
[[nodiscard]] mirel::shell::Answer download_model(const mirel::shell::CommandCall& call, const mirel::shell::Arguments& args);
[[nodiscard]] mirel::shell::Answer remove_model(const mirel::shell::CommandCall& call, const mirel::shell::Arguments& args);
[[nodiscard]] mirel::shell::Answer configure_model(const mirel::shell::CommandCall& call, const mirel::shell::Arguments& args);

// 4096, 8192, 16384 or 32768 tokens.
bool is_allowed_context_size(std::uint64_t size);

} // namespace mirel_desktop_lib
