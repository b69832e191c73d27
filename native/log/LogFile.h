#pragma once
// Mirel's log as a file. Each line is appended whole, with the time it was
// written in front (LineStamp.h). Once a line would take the log past its
// limit, the log starts afresh and the full one is kept beside it as
// LOG.1, whatever stood at that name (a link there is replaced, never
// followed; a folder cannot be, and the log starts afresh without it,
// saying so). The log is its owner's alone, since prompts and replies pass
// through it, and it is never opened through a link.
//
// Its writer lasts as long as its input: the programs write their standard
// error into it, and a writer that gave up would take their log with it for
// the rest of the run. So a line that cannot be written (a full disk, a file
// size limit, a log that cannot be opened) is dropped whole, never left
// half written, and counted; once lines can be written again, the log says
// how many were lost, in the same write as the next line.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace mirel::log {

// Makes the folder of the log `log` when missing (owner-only, unless it is
// reached through a link, whose target keeps its mode), then opens the log
// for appending, made owner-only when new: a descriptor of the caller's
// (close-on-exec), or a sentence saying what stands in the way.
[[nodiscard]] tl::expected<int, std::string> openLog(const std::filesystem::path& log);

class LogFile {
public:
    using Now = std::function<std::chrono::system_clock::time_point()>;

    // The log at `path`, started afresh at `limitBytes`. Nothing is opened
    // before `open` or the first line.
    LogFile(std::filesystem::path path, std::uint64_t limitBytes, Now now = std::chrono::system_clock::now);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens the log, or says why it cannot be one (openLog's sentence).
    [[nodiscard]] tl::expected<void, std::string> open();
    // Appends `line` (without its line end), stamped.
    void append(std::string_view line);
    // The lines dropped since the last one written.
    std::uint64_t lost() const { return lost_; }

private:
    // Writes `bytes` whole, or leaves the log as it was before them.
    bool write(const std::string& bytes);
    void rotate();
    std::string stamped(std::string_view line) const;

    std::filesystem::path path_;
    std::uint64_t limit_;
    Now now_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t lost_ = 0;
};

} // namespace mirel::log
