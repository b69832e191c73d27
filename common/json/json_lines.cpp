#include "common/json/json_lines.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace mirel {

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
            buffer_.clear();
            scanFrom_ = 0;
        }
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
        discarding_ = false;
        return Result{Kind::TooLong, {}};
    }
    return Result{Kind::Line, std::move(line)};
}

LineReader::Result LineReader::next()
{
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
        std::size_t old = buffer_.size();
        buffer_.resize(old + options_.chunkBytes);
        ssize_t got = ::read(fd_, buffer_.data() + old, options_.chunkBytes);
        if (got < 0) {
            buffer_.resize(old);
            if (errno == EINTR)
                continue;
            return {Kind::Error, std::strerror(errno)};
        }
        buffer_.resize(old + static_cast<std::size_t>(got));
        if (got == 0)
            ended_ = true;
    }
}

} // namespace mirel
