#pragma once
// How llama-server is started for a model: which program, which arguments,
// which environment. Pure functions, so the command line can be checked
// without starting anything.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "native/llama/Model.h"

namespace mirel::llama {

// "llama-server" in `folder` when it is executable there, else the
// platform-named fallback beside it when that exists, else "llama-server"
// again (whose launch then fails naming it).
std::filesystem::path serverExecutable(const std::filesystem::path& folder);

// The arguments for `model` in `folder`, in the server's documented order,
// with "--mmproj" last for a projector. The access token is not among them:
// a command line is visible to every local user, so it travels in the
// environment (see serverEnvironment). Fails with "Missing model weights."
[[nodiscard]] tl::expected<std::vector<std::string>, std::string> serverArguments(
    const Model& model, const std::filesystem::path& folder, int port, std::int64_t contextSize);

// Set on top of our own environment: the token as LLAMA_API_KEY (the
// environment form of the server's API-key option) and our pid as
// MIREL_PARENT_PID, each replacing an inherited value.
std::vector<std::pair<std::string, std::string>> serverEnvironment(const std::string& token, int parentPid);

// A free TCP port on 127.0.0.1, chosen by the system; fails with "Could not
// reserve a local model port."
[[nodiscard]] tl::expected<int, std::string> reserveLoopbackPort();

} // namespace mirel::llama
