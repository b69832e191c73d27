#pragma once
// The only way out of mirel-notch: one JSON object per line on standard
// output. Every part of the program writes through an `Emit`, so tests hand
// the model a recorder instead of the pipe.

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace mirel::notch {

using Emit = std::function<void(const nlohmann::json& message)>;

// The line for `message` (compact JSON, keys in ascending order, no "\n"),
// or none when it cannot be written as JSON: text that is not UTF-8 or a
// number that is not finite. Such a message is dropped, never repaired.
std::optional<std::string> encodeMessage(const nlohmann::json& message);

// Writes `message` and "\n" on standard output in one write. Called from
// the main thread only, so lines never interleave. A failed write is not
// reported: the program ends through end of input or the parent watch.
void emitToStandardOutput(const nlohmann::json& message);

} // namespace mirel::notch
