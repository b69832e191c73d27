#pragma once
// Parsing that notices a key given twice. nlohmann keeps the last of two
// equal keys without a word; stored records must refuse such text instead,
// because two readers could disagree about which value counts.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace mirel {

enum class JsonRefusal {
    // Not one JSON value, or nested deeper than allowed.
    NotJson,
    // JSON, but the watched object holds a key twice.
    RepeatedKey,
};

// One JSON value (white space around it allowed, nothing after it), or why
// not: `text` is not JSON or is nested deeper than `maxDepth`, or the
// object found by following `path` from the top holds a key twice (an
// empty path: the top-level object itself; {"installed"}: the object that
// is the top-level member "installed"). Objects elsewhere may repeat keys;
// nlohmann keeps the last.
[[nodiscard]] tl::expected<nlohmann::json, JsonRefusal> parseWithUniqueKeys(
    std::string_view text, const std::vector<std::string>& path = {}, std::size_t maxDepth = 64);

} // namespace mirel
