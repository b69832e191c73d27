#pragma once
// The folders every program agrees on. Application data lives under
// $XDG_DATA_HOME (else HOME/.local/share), caches under $XDG_CACHE_HOME (else
// HOME/.cache), preferences under $XDG_CONFIG_HOME (else HOME/.config), the
// log under $XDG_STATE_HOME (else HOME/.local/state), each in a folder named
// by the caller (the application identifier, for example).

#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace mirel::paths {

// HOME when it is set and not empty, else the account's home directory.
// Fails with "unknown path" when neither is known.
[[nodiscard]] tl::expected<std::filesystem::path, std::string> homeDirectory();

[[nodiscard]] tl::expected<std::filesystem::path, std::string> dataDirectory(std::string_view name);
[[nodiscard]] tl::expected<std::filesystem::path, std::string> cacheDirectory(std::string_view name);
[[nodiscard]] tl::expected<std::filesystem::path, std::string> configDirectory(std::string_view name);
[[nodiscard]] tl::expected<std::filesystem::path, std::string> stateDirectory(std::string_view name);

// The folder that holds the running executable.
[[nodiscard]] tl::expected<std::filesystem::path, std::string> executableDirectory();

} // namespace mirel::paths
