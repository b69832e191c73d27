#pragma once
// Every JSON text mirel-llama reads (request lines and their JSON fields, the
// inference server's answers, catalogs and stored settings) is parsed here,
// after a depth check: a text nested a hundred thousand levels deep would
// otherwise drive the copies and the printer that follow the parse into a
// recursion that ends the service.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace mirel::llama {

// Far deeper than any message, tool schema, catalog or server answer, and
// shallow enough that copying or printing a value stays a small recursion.
inline constexpr std::size_t kMaxJsonDepth = 256;

// The parsed value, or the parser's description of the problem (also for a
// text nested deeper than kMaxJsonDepth).
[[nodiscard]] tl::expected<nlohmann::json, std::string> parseJsonText(std::string_view text);

// The parsed value, or a discarded value (is_discarded()) for a text that
// does not parse or is nested too deeply.
nlohmann::json parseJsonOrDiscarded(std::string_view text);

// The stored file at `path` read as one JSON object whose values are all
// 64-bit integers; empty when the file is missing or unreadable, or holds
// anything else (one value of another kind spoils the whole object).
std::map<std::string, std::int64_t> readObjectOfIntegers(const std::filesystem::path& path);
// The same for a text already read.
std::map<std::string, std::int64_t> decodeObjectOfIntegers(std::string_view text);

} // namespace mirel::llama
