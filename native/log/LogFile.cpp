#include "native/log/LogFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "native/log/LineStamp.h"
#include "native/log/LogSentences.h"

namespace mirel::log {

namespace fs = std::filesystem;

tl::expected<int, std::string> openLog(const fs::path& log)
{
    const fs::path folder = log.parent_path();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return tl::make_unexpected(sentences::folderCannotBeMade(folder.string(), error.message()));
    // A folder reached through a link is where the user chose: its target
    // keeps its mode.
    if (!fs::is_symlink(folder, error))
        (void)::chmod(folder.c_str(), 0700);

    // Said before anything is opened: opening a device may do something.
    struct stat found {};
    if (::lstat(log.c_str(), &found) == 0) {
        if (S_ISLNK(found.st_mode))
            return tl::make_unexpected(sentences::logIsALink(log.string()));
        if (S_ISDIR(found.st_mode))
            return tl::make_unexpected(sentences::logIsAFolder(log.string()));
        if (!S_ISREG(found.st_mode))
            return tl::make_unexpected(sentences::logIsSpecial(log.string()));
    }
    // No link is followed, and a named pipe put there meanwhile is not
    // waited on for a reader.
    int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == ELOOP)
            return tl::make_unexpected(sentences::logIsALink(log.string()));
        if (errno == EISDIR)
            return tl::make_unexpected(sentences::logIsAFolder(log.string()));
        if (errno == ENXIO)
            return tl::make_unexpected(sentences::logIsSpecial(log.string()));
        return tl::make_unexpected(sentences::logCannotBeWritten(log.string()));
    }
    if (::fstat(fd, &found) != 0 || !S_ISREG(found.st_mode)) {
        ::close(fd);
        return tl::make_unexpected(sentences::logIsSpecial(log.string()));
    }
    (void)::fcntl(fd, F_SETFL, O_APPEND);
    return fd;
}

LogFile::LogFile(fs::path path, std::uint64_t limitBytes, Now now)
    : path_(std::move(path))
    , limit_(limitBytes)
    , now_(std::move(now))
{
}

LogFile::~LogFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

tl::expected<void, std::string> LogFile::open()
{
    auto opened = openLog(path_);
    if (!opened)
        return tl::make_unexpected(opened.error());
    fd_ = *opened;
    struct stat found {};
    size_ = ::fstat(fd_, &found) == 0 ? std::uint64_t(found.st_size) : 0;
    return {};
}

std::string LogFile::stamped(std::string_view line) const
{
    std::string text = lineStamp(now_());
    text += ' ';
    text += line;
    text += '\n';
    return text;
}

bool LogFile::write(const std::string& bytes)
{
    if (fd_ < 0 && !open())
        return false;
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t now = ::write(fd_, bytes.data() + written, bytes.size() - written);
        if (now < 0 && errno == EINTR)
            continue;
        if (now <= 0) {
            // Ran out of room part way (a full disk, a size limit): what
            // was written of it goes again, through the descriptor, the
            // file written to whatever its name is now.
            (void)!::ftruncate(fd_, off_t(size_));
            return false;
        }
        written += std::size_t(now);
    }
    size_ += bytes.size();
    return true;
}

void LogFile::rotate()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    const fs::path old = fs::path(path_.string() + ".1");
    // rename replaces whatever is at the old name, a link included, and
    // never moves the log into a folder a link there leads to.
    if (::rename(path_.c_str(), old.c_str()) == 0 || errno == ENOENT) {
        (void)open();
        return;
    }
    // The old name cannot be replaced (a folder stands there): the log
    // starts afresh without keeping the full one, rather than grow without
    // end.
    if (open() && ::ftruncate(fd_, 0) == 0) {
        size_ = 0;
        (void)write(stamped(sentences::oldLogNotKept(old.string())));
    }
}

void LogFile::append(std::string_view line)
{
    if (fd_ < 0)
        (void)open();
    std::string text = stamped(line);
    // A line longer than the limit goes into an empty log all the same.
    if (size_ > 0 && size_ + text.size() > limit_)
        rotate();
    // The count of lines lost goes in with the next line written, in one
    // write: a count that found room while that line did not would be
    // followed by a second one.
    if (lost_ > 0)
        text = stamped(sentences::linesLost(lost_)) + text;
    if (write(text))
        lost_ = 0;
    else
        ++lost_;
}

} // namespace mirel::log
