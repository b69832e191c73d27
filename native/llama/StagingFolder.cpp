#include "native/llama/StagingFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "common/crypto/random.h"
#include "common/fs/files.h"

namespace mirel::llama {

namespace {

// The folder itself carries the lock: no second file to create, and nothing
// to leave behind.
int openFolder(const std::filesystem::path& folder)
{
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
}

bool sameFile(int fd, const std::filesystem::path& path)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev
        && opened.st_ino == named.st_ino;
}

} // namespace

void clearAbandonedStagingFolders(const std::filesystem::path& parent)
{
    std::error_code error;
    for (std::filesystem::directory_iterator entry(parent, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code ignored;
        const auto path = entry->path();
        if (!entry->is_directory(ignored) || entry->is_symlink(ignored)) {
            std::filesystem::remove(path, ignored);
            continue;
        }
        int fd = openFolder(path);
        if (fd < 0)
            continue;
        // Held by a running download (ours or another service's): leave it.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            std::filesystem::remove_all(path, ignored);
        ::close(fd);
    }
}

tl::expected<StagingFolder, std::string> StagingFolder::create(const std::filesystem::path& parent)
{
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error)
        return tl::make_unexpected(describeFileError("Could not create", parent, error.value()));
    clearAbandonedStagingFolders(parent);

    // Between our mkdir and our lock, another service's clearing may take
    // the new folder for abandoned and remove it (or remove the empty
    // parent); the lock then holds a folder that is gone, so try again.
    for (int attempt = 0;; ++attempt) {
        std::filesystem::create_directories(parent, error);
        const auto folder = parent / randomUuidText();
        if (::mkdir(folder.c_str(), 0700) != 0) {
            if (attempt < 3 && errno == ENOENT)
                continue;
            return tl::make_unexpected(describeFileError("Could not create", folder, errno));
        }
        int fd = openFolder(folder);
        if (fd >= 0 && ::flock(fd, LOCK_EX) == 0 && sameFile(fd, folder))
            return StagingFolder(folder, fd);
        int reason = errno ? errno : ENOENT;
        if (fd >= 0)
            ::close(fd);
        if (attempt >= 3)
            return tl::make_unexpected(describeFileError("Could not lock", folder, reason));
    }
}

StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : path_(std::move(other.path_))
    , lockFd_(std::exchange(other.lockFd_, -1))
{
}

StagingFolder::~StagingFolder()
{
    if (lockFd_ < 0)
        return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    ::close(lockFd_);
    // Only an empty parent goes; another service's download keeps it.
    std::filesystem::remove(path_.parent_path(), ignored);
}

} // namespace mirel::llama
