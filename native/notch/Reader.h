#pragma once
// The reader of the widget's standard input: one JSON object per line from
// mirel-desktop. Decoding is a pure function; the thread body only reads,
// decodes and hands each message over to the main thread.

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mirel::notch {

// Lines longer than this are skipped whole; no message of the desktop comes
// near it, and a runaway line must not eat the memory.
inline constexpr std::size_t kMaxLineBytes = 64 * 1024 * 1024;
inline constexpr std::size_t kMaxJsonDepth = 128;

// The message of one line (without its terminator), none unless the line
// is one JSON object nested at most 128 levels deep.
std::optional<nlohmann::json> decodeInboundLine(std::string_view line);

struct ReaderPeers {
    // Runs on the reader thread; must hand the message to the main thread.
    std::function<void(nlohmann::json message)> handOver;
    // End of input (or a read error): the program ends.
    std::function<void()> atEnd;
};

// Body of the reader thread. Reads `input` until its end, or until
// `stopFd` becomes readable (then `atEnd` is not called).
void readInboundLines(int input, int stopFd, const ReaderPeers& peers);

} // namespace mirel::notch
