#pragma once
// One JSON object per line: the wire form of every channel between the
// programs. Keys come out in ascending byte order because nlohmann::json keeps
// object members in a std::map.

#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "common/time/clock.h"

namespace mirel {

// Compact text of `value`. Strings that are not valid UTF-8 have each invalid
// sequence replaced by U+FFFD instead of failing, so a reply is never lost.
std::string toCompactJson(const nlohmann::json& value);

// Writes whole lines to a file descriptor: one lock, one logical write per
// line, so lines from several threads never interleave.
class LineWriter {
public:
    explicit LineWriter(int fd) : fd_(fd) {}

    // Writes `value` as compact JSON plus "\n".
    [[nodiscard]] tl::expected<void, std::string> send(const nlohmann::json& value);
    // Writes `line` plus "\n" as it is.
    [[nodiscard]] tl::expected<void, std::string> sendRaw(std::string_view line);

private:
    int fd_;
    std::mutex mutex_;
};

// Writes all of `bytes` to `fd`, retrying short writes and EINTR.
[[nodiscard]] tl::expected<void, std::string> writeAll(int fd, std::string_view bytes);

// Bounds of a wait on a pipe besides the pipe itself: the wait also ends when
// `interruptFd` (if any) becomes readable, and at `deadline`. When the pipe
// and a bound are ready together, the pipe wins.
struct WaitLimits {
    int interruptFd = -1;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    // The clock `deadline` is read on; none: the steady clock. A clock that a
    // test moves by hand is looked at again every short slice of the wait.
    const Clock* clock = nullptr;
};

struct WriteOutcome {
    // ReaderGone: the pipe has no reader any more (EPIPE), so the reader
    // took at most the part written before.
    enum class Kind { Written, Error, ReaderGone, Interrupted, TimedOut };
    Kind kind = Kind::Written;
    std::string error; // the system's text, for Error and ReaderGone
    std::size_t written = 0; // the bytes that went into the pipe
};

// Like writeAll, but waits for room in the pipe only within `limits`. `fd`
// should be non-blocking, or a single write may wait for the reader.
WriteOutcome writeAllUntil(int fd, std::string_view bytes, const WaitLimits& limits);

// Splits a byte stream into lines ending at "\n"; a "\r" right before the
// "\n" is dropped. A line longer than `maxLineBytes` is skipped up to its end
// and reported as TooLong, never held in memory whole. The memory a long
// line took is given back once it has gone.
class LineReader {
public:
    struct Options {
        std::size_t chunkBytes = 64 * 1024;
        std::size_t maxLineBytes = std::numeric_limits<std::size_t>::max();
        // Sees every byte of a line that turns out too long, in order and
        // without its "\n", as it is dropped: enough to find a few fields
        // of it without holding it.
        std::function<void(std::string_view)> skipped;
    };
    enum class Kind { Line, TooLong, End, Error, Interrupted, TimedOut };
    struct Result {
        Kind kind;
        std::string text; // the line for Line, the error for Error
    };

    LineReader(int fd, Options options);
    explicit LineReader(int fd) : LineReader(fd, Options{}) {}

    // Blocks until a line, the end of input or a read error. A last line
    // without "\n" before the end of input counts as a line.
    Result next();
    // Like next(), but ends with Interrupted or TimedOut when a bound of
    // `limits` comes before the line; bytes read so far stay buffered.
    Result next(const WaitLimits& limits);

    // The bytes the reader holds room for now.
    std::size_t bufferCapacity() const { return buffer_.capacity(); }

private:
    std::optional<Result> takeBufferedLine();

    int fd_;
    Options options_;
    std::string buffer_;
    std::size_t scanFrom_ = 0;
    std::size_t consumed_ = 0; // bytes at the front of buffer_ already handed out
    bool discarding_ = false;
    bool ended_ = false;
};

} // namespace mirel
