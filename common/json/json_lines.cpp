#include "common/json/json_lines.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <poll.h>
#include <unistd.h>

#include "common/time/deadline.h"

namespace mirel {

namespace {

enum class Readiness { Ready, Interrupted, TimedOut, Error };

// The system clock is the steady clock itself, so a wait on it can sleep
// until its deadline.
bool onSteadyClock(const WaitLimits& limits)
{
    return !limits.clock || limits.clock == &SystemClock::shared();
}

// How long poll may block before the bounds are looked at again; -1: for ever.
int pollTimeout(const WaitLimits& limits)
{
    if (limits.deadline == Clock::Steady::time_point::max())
        return -1;
    if (!onSteadyClock(limits))
        return static_cast<int>(nextSlice(*limits.clock, limits.deadline).count());
    auto left = std::chrono::ceil<std::chrono::milliseconds>(limits.deadline - Clock::Steady::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

bool pastDeadline(const WaitLimits& limits)
{
    if (!onSteadyClock(limits))
        return deadlinePassed(*limits.clock, limits.deadline);
    return Clock::Steady::now() >= limits.deadline;
}

// Waits until `fd` is ready for `events` (or has hung up), or a bound of
// `limits` is reached.
Readiness waitForFd(int fd, short events, const WaitLimits& limits, std::string& error)
{
    for (;;) {
        struct pollfd fds[2] = {{fd, events, 0}, {limits.interruptFd, POLLIN, 0}};
        int ready = ::poll(fds, limits.interruptFd >= 0 ? 2 : 1, pollTimeout(limits));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            error = std::strerror(errno);
            return Readiness::Error;
        }
        // The pipe first: an answer that is already there counts before a cancel.
        if (fds[0].revents != 0)
            return Readiness::Ready;
        if (limits.interruptFd >= 0 && fds[1].revents != 0)
            return Readiness::Interrupted;
        if (ready == 0 && pastDeadline(limits))
            return Readiness::TimedOut;
    }
}

} // namespace

std::string toCompactJson(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

tl::expected<void, std::string> writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return tl::make_unexpected(std::string(std::strerror(errno)));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

WriteOutcome writeAllUntil(int fd, std::string_view bytes, const WaitLimits& limits)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        std::string error;
        switch (waitForFd(fd, POLLOUT, limits, error)) {
        case Readiness::Ready:
            break;
        case Readiness::Interrupted:
            return {WriteOutcome::Kind::Interrupted, {}, done};
        case Readiness::TimedOut:
            return {WriteOutcome::Kind::TimedOut, {}, done};
        case Readiness::Error:
            return {WriteOutcome::Kind::Error, error, done};
        }
        ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            if (errno == EPIPE)
                return {WriteOutcome::Kind::ReaderGone, std::strerror(errno), done};
            return {WriteOutcome::Kind::Error, std::strerror(errno), done};
        }
        done += static_cast<std::size_t>(written);
    }
    return {WriteOutcome::Kind::Written, {}, done};
}

tl::expected<void, std::string> LineWriter::send(const nlohmann::json& value)
{
    return sendRaw(toCompactJson(value));
}

tl::expected<void, std::string> LineWriter::sendRaw(std::string_view line)
{
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole.push_back('\n');
    std::lock_guard lock(mutex_);
    return writeAll(fd_, whole);
}

LineReader::LineReader(int fd, Options options)
    : fd_(fd)
    , options_(options)
{
}

std::optional<LineReader::Result> LineReader::takeBufferedLine()
{
    std::size_t newline = buffer_.find('\n', scanFrom_);
    if (newline == std::string::npos) {
        buffer_.erase(0, consumed_);
        consumed_ = 0;
        scanFrom_ = buffer_.size();
        // One byte of slack for a "\r" that may precede the "\n".
        if (!discarding_ && buffer_.size() > options_.maxLineBytes && buffer_.size() - options_.maxLineBytes > 1)
            discarding_ = true;
        if (discarding_) {
            if (options_.skipped)
                options_.skipped(buffer_);
            buffer_.clear();
            scanFrom_ = 0;
        }
        // What is left is a short start of the next line: the room a long
        // line needed goes back, or one long line would keep it for the run.
        if (buffer_.size() <= options_.chunkBytes && buffer_.capacity() > 4 * options_.chunkBytes)
            buffer_.shrink_to_fit();
        return std::nullopt;
    }
    std::string line = buffer_.substr(consumed_, newline - consumed_);
    // Consumed bytes are dropped in one move per read, not one per line:
    // many short lines in a chunk would otherwise move the rest each time.
    consumed_ = newline + 1;
    scanFrom_ = consumed_;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (discarding_ || line.size() > options_.maxLineBytes) {
        if (options_.skipped)
            options_.skipped(line);
        discarding_ = false;
        return Result{Kind::TooLong, {}};
    }
    return Result{Kind::Line, std::move(line)};
}

LineReader::Result LineReader::next()
{
    return next(WaitLimits{});
}

LineReader::Result LineReader::next(const WaitLimits& limits)
{
    const bool bounded = limits.interruptFd >= 0 || limits.deadline != std::chrono::steady_clock::time_point::max();
    for (;;) {
        if (auto line = takeBufferedLine())
            return *line;
        if (ended_) {
            if (buffer_.size() == consumed_ && !discarding_)
                return {Kind::End, {}};
            // Input ended inside a line: hand out what is left as a last line.
            buffer_.push_back('\n');
            continue;
        }
        if (bounded) {
            std::string error;
            switch (waitForFd(fd_, POLLIN, limits, error)) {
            case Readiness::Ready:
                break;
            case Readiness::Interrupted:
                return {Kind::Interrupted, {}};
            case Readiness::TimedOut:
                return {Kind::TimedOut, {}};
            case Readiness::Error:
                return {Kind::Error, error};
            }
        }
        // Each read lands in this thread's scratch first: growing buffer_ by
        // a whole chunk would clear the chunk's bytes on every read, though
        // few are read. A reader reads on one thread at a time.
        thread_local std::unique_ptr<char[]> scratch;
        thread_local std::size_t scratchBytes = 0;
        if (scratchBytes < options_.chunkBytes) {
            scratch = std::make_unique_for_overwrite<char[]>(options_.chunkBytes);
            scratchBytes = options_.chunkBytes;
        }
        ssize_t got = ::read(fd_, scratch.get(), options_.chunkBytes);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return {Kind::Error, std::strerror(errno)};
        }
        buffer_.append(scratch.get(), static_cast<std::size_t>(got));
        if (got == 0)
            ended_ = true;
    }
}

} // namespace mirel
