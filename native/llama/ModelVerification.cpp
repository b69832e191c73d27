/*
 * Checks one file on disk against its catalog record. It opens the file without following blocking
 * special files, rejects anything that is not a regular file or has the wrong length, and only
 * then hashes the whole content. The hash is a git blob id or a SHA-256, as the record says.
 * Failing to open the file, or meeting a non-regular file, yields false; failing calls after
 * opening yield an error text.
 */
#include "native/llama/ModelVerification.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/crypto/digest.h"
#include "common/fs/files.h"

namespace mirel::llama {

namespace {

// Closes the descriptor on every return path of verifyModelFile, including the error returns.
class FileCloser {
public:
    explicit FileCloser(int fd)
        : fd_(fd)
    {
    }
    ~FileCloser() { ::close(fd_); } // a failure to close changes nothing here
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

private:
    int fd_;
};

} // namespace

tl::expected<bool, std::string> verifyModelFile(const std::filesystem::path& file, const ModelFile& record)
{
    // Non-blocking open: a named pipe in the model folder must not stall the service.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // A file that cannot be opened, missing or not, reads as not verified rather than as an error.
    if (fd < 0)
        return false;
    FileCloser closer(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return tl::make_unexpected(describeFileError("Could not read", file, errno));
    if (!S_ISREG(info.st_mode))
        return false;
    // The length is taken by seeking to the end. The rewind that follows is needed because the
    // hashing loop reads from the current offset.
    off_t length = ::lseek(fd, 0, SEEK_END);
    if (length < 0 || ::lseek(fd, 0, SEEK_SET) < 0)
        return tl::make_unexpected(describeFileError("Could not read", file, errno));
    // A negative record size never matches, and this check comes before any byte is read.
    if (record.size < 0 || record.size != length)
        return false;

    auto created = Digest::create(record.sha256 ? DigestAlgorithm::Sha256 : DigestAlgorithm::Sha1);
    if (!created)
        return tl::make_unexpected(created.error());
    Digest& digest = *created;
    // A git blob id hashes a header holding the size ahead of the content. Here record.size
    // already equals the file length, so the header matches what is read.
    if (!record.sha256)
        digest.update(gitBlobHeader(static_cast<std::uint64_t>(record.size)));
    std::vector<std::uint8_t> chunk(1 << 20);
    for (;;) {
        ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0) {
            // A read interrupted by a signal is retried and is not treated as a failure.
            if (errno == EINTR)
                continue;
            return tl::make_unexpected(describeFileError("Could not read", file, errno));
        }
        if (got == 0)
            break;
        digest.update(std::span(chunk.data(), static_cast<std::size_t>(got)));
    }
    // The comparison is an exact string match of the hex digest, so the case of the record's hash
    // matters.
    return digest.finishHex() == record.hash;
}

} // namespace mirel::llama
