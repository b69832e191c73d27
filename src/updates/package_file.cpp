#include "src/updates/package_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "common/fs/files.h"
#include "common/json/json_lines.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::updates {

namespace {

namespace sentences = mirel_desktop_lib::sentences;

constexpr std::string_view kPrefix = "package-";
constexpr std::string_view kSuffix = ".tar.gz";

bool is_package_name(const std::string& name)
{
    return name.size() > kPrefix.size() + kSuffix.size() && name.starts_with(kPrefix) && name.ends_with(kSuffix);
}

// True while `path` still names the file open as `fd`: a clearing process
// may have taken the lock and removed the file between its creation and
// our lock.
bool still_named(const std::filesystem::path& path, int fd)
{
    struct stat named {};
    struct stat open {};
    return ::stat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev
        && named.st_ino == open.st_ino;
}

} // namespace

tl::expected<PackageFile, std::string> PackageFile::create(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return tl::make_unexpected(mirel::describeFileError(sentences::kCouldNotPrepare, folder, error.value()));
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::string pattern = (folder / (std::string(kPrefix) + "XXXXXX" + std::string(kSuffix))).string();
        // The package is only ever read by this user's own programs.
        int fd = ::mkostemps(pattern.data(), static_cast<int>(kSuffix.size()), O_CLOEXEC);
        if (fd < 0)
            return tl::make_unexpected(mirel::describeFileError(sentences::kCouldNotPrepare, folder, errno));
        PackageFile file;
        file.path_ = pattern;
        file.fd_ = fd;
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR)
                return tl::make_unexpected(mirel::describeFileError(sentences::kCouldNotPrepare, file.path_, errno));
        }
        if (still_named(file.path_, fd))
            return file;
        // Cleared by another process before we held it: the name is no
        // longer ours to remove.
        file.path_.clear();
    }
    return tl::make_unexpected(mirel::describeFileError(sentences::kCouldNotPrepare, folder, EAGAIN));
}

PackageFile::PackageFile(PackageFile&& other) noexcept
    : path_(std::move(other.path_))
    , fd_(std::exchange(other.fd_, -1))
    , size_(std::exchange(other.size_, 0))
{
    other.path_.clear();
}

PackageFile& PackageFile::operator=(PackageFile&& other) noexcept
{
    if (this != &other) {
        reset();
        path_ = std::move(other.path_);
        other.path_.clear();
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

PackageFile::~PackageFile()
{
    reset();
}

void PackageFile::reset()
{
    // Removed while still locked, so no clearing process can mistake the
    // name for a leftover of someone else.
    if (!path_.empty())
        ::unlink(path_.c_str());
    if (fd_ >= 0)
        ::close(fd_);
    path_.clear();
    fd_ = -1;
    size_ = 0;
}

void PackageFile::remove()
{
    reset();
}

tl::expected<void, std::string> PackageFile::append(std::string_view bytes)
{
    if (auto written = mirel::writeAll(fd_, bytes); !written)
        return tl::make_unexpected(mirel::describeFileError(sentences::kCouldNotWrite, path_, errno ? errno : EIO));
    size_ += bytes.size();
    return {};
}

void remove_abandoned_packages(const std::filesystem::path& folder)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (!is_package_name(entry.path().filename().string()))
            continue;
        int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        // A lock we can take is held by nobody: its process has ended.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && still_named(entry.path(), fd))
            ::unlink(entry.path().c_str());
        ::close(fd);
    }
}

} // namespace mirel_desktop_lib::updates
