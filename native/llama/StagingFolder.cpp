#include "native/llama/StagingFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "common/crypto/random.h"
#include "common/fs/files.h"
#include "common/fs/folder_below.h"
#include "common/json/json_lines.h"
#include "native/llama/Sentences.h"

namespace mirel::llama {

namespace {

// Tries after another service removed what this one was about to use (see
// create).
constexpr int kAttempts = 4;

// The mark of a download folder Mirel made: a file of this name and
// content, written as the folder is made. Nothing else tells Mirel's
// folder from a folder of the user's of that name.
constexpr char kMarkName[] = ".made-by-mirel";
constexpr std::string_view kMarkText = "Mirel made this folder for unfinished model downloads and clears it.\n";

// The names randomUuidText gives: 8-4-4-4-12 upper-case hexadecimal digits
// of a version 4 UUID (other programs mostly write theirs in lower case).
bool isStagedName(std::string_view name)
{
    if (name.size() != 36 || name[14] != '4' || std::string_view("89AB").find(name[19]) == std::string_view::npos)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

void closeIfOpen(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

// The names in the open folder `fd`; none when it cannot be read, so that
// nothing is cleared.
std::vector<std::string> namesIn(int fd)
{
    return mirel::namesInFolder(fd).value_or(std::vector<std::string>{});
}

// The folder carries the lock itself: no second file to create, and
// nothing to leave behind.
int openFolderIn(int parent, const std::string& name)
{
    return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
}

bool isRegularFileIn(int parent, const std::string& name)
{
    struct stat info {};
    return ::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

// Removes the staged files in the staging folder `fd`, then the folder
// (`name` in `parent`) when nothing else is left in it.
void removeStaged(int parent, int fd, const std::string& name)
{
    for (const auto& entry : namesIn(fd)) {
        if (isStagedName(entry) && isRegularFileIn(fd, entry))
            ::unlinkat(fd, entry.c_str(), 0);
    }
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// Writes the mark into the download folder `parent`, which this download
// has just made; the system's error number on failure.
int writeMark(int parent)
{
    int fd = ::openat(parent, kMarkName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    int error = writeAll(fd, kMarkText) ? 0 : (errno ? errno : EIO);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlinkat(parent, kMarkName, 0);
    return error;
}

// Whether the download folder `parent` holds Mirel's mark: a regular file
// (never a link) with the mark's exact text.
bool isMarked(int parent)
{
    int fd = ::openat(parent, kMarkName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    std::string text;
    bool marked = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)
        && read_file_limited(fd, kMarkText.size() + 1, text) && text == kMarkText;
    ::close(fd);
    return marked;
}

// Clears, in the marked download folder `parent`, the loose files of older
// versions and every staging folder whose lock can be taken (its download
// is over or its process gone); folders of running downloads, links and
// whatever bears another name stay.
void clearAbandoned(int parent)
{
    for (const auto& name : namesIn(parent)) {
        struct stat info {};
        if (!isStagedName(name) || ::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(info.st_mode)) {
            ::unlinkat(parent, name.c_str(), 0);
            continue;
        }
        if (!S_ISDIR(info.st_mode))
            continue;
        int fd = openFolderIn(parent, name);
        if (fd < 0)
            continue;
        // Held by a running download (ours or another service's): leave it.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            removeStaged(parent, fd, name);
        ::close(fd);
    }
}

// Removes the marked download folder `name` (open as `parent`) from `root`
// when nothing but the mark is left in it. Another service may begin a
// download there between the look and the removal: the folder then stays,
// and gets its mark back.
void removeIfOnlyMarked(int root, int parent, const std::string& name)
{
    auto names = namesIn(parent);
    if (names.size() > 1 || (names.size() == 1 && names.front() != kMarkName))
        return;
    const bool hadMark = !names.empty();
    if (hadMark)
        ::unlinkat(parent, kMarkName, 0);
    if (::unlinkat(root, name.c_str(), AT_REMOVEDIR) != 0 && hadMark)
        (void)writeMark(parent);
}

} // namespace

tl::expected<StagingFolder, std::string> StagingFolder::create(const std::filesystem::path& parent)
{
    const auto root = parent.parent_path();
    const std::string parentName = parent.filename().string();
    // The storage root is followed: it may be a link to another disk.
    int rootFd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return tl::make_unexpected(describeFileError("Could not open", root, errno));

    // Between our mkdir and our lock, another service's clearing may take
    // the new folder for abandoned and remove it, or remove the parent once
    // it was empty; the lock then holds a folder that is gone, so try again.
    for (int attempt = 1;; ++attempt) {
        const bool madeParent = ::mkdirat(rootFd, parentName.c_str(), 0777) == 0;
        if (!madeParent && errno != EEXIST) {
            int error = errno;
            ::close(rootFd);
            return tl::make_unexpected(describeFileError("Could not create", parent, error));
        }
        int parentFd = openFolderIn(rootFd, parentName);
        if (parentFd < 0) {
            int error = errno;
            if (error == ENOENT && attempt < kAttempts)
                continue;
            ::close(rootFd);
            if (error == ELOOP || error == ENOTDIR)
                return tl::make_unexpected(sentences::downloadFolderTaken(parent.string()));
            return tl::make_unexpected(describeFileError("Could not open", parent, error));
        }
        // Marked at once: no other service clears or removes a folder
        // without the mark, so the moment between the two costs nothing.
        // A folder that cannot take the mark (a full disk) goes again.
        if (madeParent) {
            if (int error = writeMark(parentFd); error != 0) {
                if (namesOpenEntry(rootFd, parentName, parentFd))
                    ::unlinkat(rootFd, parentName.c_str(), AT_REMOVEDIR);
                ::close(parentFd);
                ::close(rootFd);
                return tl::make_unexpected(describeFileError("Could not create", parent / kMarkName, error));
            }
        }
        const bool marked = madeParent || isMarked(parentFd);
        if (marked)
            clearAbandoned(parentFd);

        const std::string name = randomUuidText();
        const auto folder = parent / name;
        int reason = 0;
        if (::mkdirat(parentFd, name.c_str(), 0700) == 0) {
            int fd = openFolderIn(parentFd, name);
            if (fd >= 0 && ::flock(fd, LOCK_EX) == 0 && namesOpenEntry(parentFd, name, fd))
                return StagingFolder(folder, parentName, name, {rootFd, parentFd, fd}, marked);
            reason = errno ? errno : ENOENT;
            closeIfOpen(fd);
        } else {
            reason = errno;
        }
        ::close(parentFd);
        if (attempt >= kAttempts || (reason != ENOENT && reason != ESTALE)) {
            ::close(rootFd);
            return tl::make_unexpected(describeFileError("Could not create", folder, reason));
        }
    }
}

StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : path_(std::move(other.path_))
    , parentName_(std::move(other.parentName_))
    , name_(std::move(other.name_))
    , fds_(std::exchange(other.fds_, Descriptors{}))
    , parentMarked_(other.parentMarked_)
{
}

StagingFolder::~StagingFolder()
{
    if (fds_.folder < 0)
        return;
    removeStaged(fds_.parent, fds_.folder, name_);
    ::close(fds_.folder);
    // Only the folder this download opened, and only when Mirel's and
    // empty: another service's download keeps it.
    if (parentMarked_ && namesOpenEntry(fds_.root, parentName_, fds_.parent))
        removeIfOnlyMarked(fds_.root, fds_.parent, parentName_);
    ::close(fds_.parent);
    ::close(fds_.root);
}

tl::expected<StagingFolder::File, std::string> StagingFolder::createFile() const
{
    File file{.name = randomUuidText()};
    file.path = path_ / file.name;
    file.fd = ::openat(fds_.folder, file.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (file.fd < 0)
        return tl::make_unexpected(describeFileError("Could not create", file.path, errno));
    return file;
}

void StagingFolder::removeFile(const std::string& name) const
{
    ::unlinkat(fds_.folder, name.c_str(), 0);
}

tl::expected<void, int> StagingFolder::moveFile(const std::string& name, int folder, const std::string& to) const
{
    if (::renameat(fds_.folder, name.c_str(), folder, to.c_str()) != 0)
        return tl::make_unexpected(errno);
    return {};
}

} // namespace mirel::llama
