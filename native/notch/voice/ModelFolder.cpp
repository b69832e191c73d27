/*
 * Opens a model's folder by descriptor and places files in it without following any link below the
 * storage folder. open follows the storage path, then makes and opens the model's folder with
 * O_NOFOLLOW. It accepts the folder when it holds the mark, or when holdsOnlyMirels walks every
 * entry and finds only layout files that placedByMirel approves; in that case it writes the mark.
 * place, write, copy and moveIn all go through destination, which opens the parent of a relative
 * path one name at a time from the folder's descriptor, before an atomic write or a rename.
 * isOwnModelFolder and modelFileSize reach the folder the same way without changing it.
 */
#include "native/notch/voice/ModelFolder.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

#include "common/fs/files.h"
#include "common/fs/folder_below.h"
#include "common/json/json_lines.h"
#include "common/process/file_descriptor.h"
#include "native/notch/Sentences.h"

namespace mirel::notch {

namespace fs = std::filesystem;

namespace {

// Builds a path for sentences only; nothing is opened through it.
fs::path joined(const fs::path& folder, std::span<const std::string> names)
{
    fs::path path = folder;
    for (const auto& name : names)
        path /= name;
    return path;
}

tl::unexpected<std::string> folderTaken(const fs::path& path)
{
    return tl::make_unexpected(path.string() + sentences::kNotAModelFolderOfMirels);
}

tl::unexpected<std::string> fileTaken(const fs::path& path)
{
    return tl::make_unexpected(path.string() + sentences::kNotAModelFileOfMirels);
}

tl::unexpected<std::string> failure(std::string_view action, const fs::path& path, int error)
{
    return tl::make_unexpected(describeFileError(action, path, error));
}

// What opening a folder without following a link gives when a link or a
// file stands at the name.
bool notAFolder(int error)
{
    return error == ELOOP || error == ENOTDIR;
}

// Whether `path` is a folder on the way to one of the layout's files.
bool isFolderOf(const ModelLayout& layout, const std::string& path)
{
    return std::any_of(layout.files.begin(), layout.files.end(), [&](const std::string& file) {
        // Example: with files {"a.bin", "sub/b.bin"}, path "sub" matches because the character
        // after the prefix is '/'; "su" does not, nor does "sub/b.bin" itself, which must be
        // strictly longer.
        return file.size() > path.size() && file.starts_with(path) && file[path.size()] == '/';
    });
}

bool holdsMark(int folder)
{
    struct stat info {};
    // Only a regular file counts as the mark; since the stat does not follow links, a link or
    // folder with that name does not.
    return ::fstatat(folder, kModelFolderMark, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

// Whether everything in the open folder `folder`, at `prefix` in a model's
// folder, is a file that Mirel places there. A folder that cannot be read
// is not: what it holds is unknown.
bool holdsOnlyMirels(int folder, const std::string& prefix, const ModelLayout& layout)
{
    auto names = namesInFolder(folder);
    if (!names)
        return false;
    for (const auto& name : *names) {
        // Paths carry no leading prefix at the top and use '/', so they compare directly with
        // layout.files, e.g. "sub/b.bin".
        const std::string path = prefix.empty() ? name : prefix + "/" + name;
        struct stat info {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (S_ISDIR(info.st_mode)) {
            if (!isFolderOf(layout, path))
                return false;
            // Reopened without following a link, so the recursion stays inside the model's folder
            // even if the entry was swapped since its stat.
            FileDescriptor below(::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (below.get() < 0 || !holdsOnlyMirels(below.get(), path, layout))
                return false;
            continue;
        }
        // A link, pipe or socket fails here, as does a regular file whose path the layout does not
        // list.
        if (!S_ISREG(info.st_mode) || std::find(layout.files.begin(), layout.files.end(), path) == layout.files.end())
            return false;
        // Not blocking: a pipe swapped in meanwhile is not waited on.
        FileDescriptor file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        // A layout without placedByMirel accepts no unmarked file, so only folders holding nothing
        // but layout subfolders can pass.
        if (file.get() < 0 || !layout.placedByMirel || !layout.placedByMirel(path, file.get()))
            return false;
    }
    return true;
}

bool isMirels(int folder, const ModelLayout& layout)
{
    // The mark is checked first, so a marked folder is never walked.
    return holdsMark(folder) || holdsOnlyMirels(folder, "", layout);
}

} // namespace

tl::expected<ModelFolder, std::string> ModelFolder::open(const fs::path& folder, const ModelLayout& layout)
{
    const fs::path storage = folder.parent_path();
    const std::string name = folder.filename().string();
    // The storage folder and those above it are followed: they may be links.
    std::error_code made;
    // create_directories follows links along the storage path, so a storage folder that is a link
    // to another disk is used as is; an existing folder is no error.
    fs::create_directories(storage, made);
    if (made)
        return failure("Could not create", storage, made.value());
    // From here on every name is opened relative to this descriptor.
    FileDescriptor top(::open(storage.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (top.get() < 0)
        return failure("Could not open", storage, errno);
    // mkdirat follows no link either: it fails with EEXIST beside one.
    if (::mkdirat(top.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
        return failure("Could not create", folder, errno);
    // O_NOFOLLOW makes a link at the name fail with ELOOP, and O_DIRECTORY makes a file there fail
    // with ENOTDIR; both become the folder-taken sentence.
    int fd = ::openat(top.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        return notAFolder(error) ? folderTaken(folder) : failure("Could not open", folder, error);
    }
    // The ModelFolder owns fd from here, so every early return below closes it.
    ModelFolder opened(folder, fd);
    if (holdsMark(fd))
        return opened;
    // A freshly made, empty folder passes this walk and gets its mark below.
    if (!holdsOnlyMirels(fd, "", layout))
        return folderTaken(folder);
    // Made with O_EXCL: two downloads that find the folder unmarked at once
    // both count it as Mirel's, and the second finds the first one's mark.
    FileDescriptor mark(::openat(fd, kModelFolderMark, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (mark.get() < 0) {
        int error = errno;
        // EEXIST with a mark now present means another open won the race; EEXIST with something
        // else at the mark's name, such as a link, is a failure.
        if (error != EEXIST || !holdsMark(fd))
            return failure("Could not create", folder / kModelFolderMark, error);
    }
    return opened;
}

// The moved-from object keeps -1, so its destructor closes nothing.
ModelFolder::ModelFolder(ModelFolder&& other) noexcept
    : path_(std::move(other.path_))
    , fd_(std::exchange(other.fd_, -1))
{
}

ModelFolder::~ModelFolder()
{
    if (fd_ >= 0)
        ::close(fd_);
}

tl::expected<int, std::string> ModelFolder::destination(const std::string& relative) const
{
    // The last name is the file; the names before it are the folders on the way.
    const auto names = pathNames(relative);
    std::span<const std::string> way(names.data(), names.size() - 1);
    int parent = openFolderBelow(fd_, way, true);
    if (parent < 0) {
        int error = errno;
        if (!notAFolder(error))
            return failure("Could not create", joined(path_, way), error);
        // The sentence names the first name on the way that is no folder.
        for (std::size_t length = 1; length < way.size(); ++length) {
            FileDescriptor probe(openFolderBelow(fd_, way.first(length)));
            if (probe.get() < 0 && notAFolder(errno))
                return folderTaken(joined(path_, way.first(length)));
        }
        return folderTaken(joined(path_, way));
    }
    struct stat info {};
    // A missing name (fstatat fails), a regular file or a link may be replaced; a folder, pipe or
    // other kind stays and is reported as taken.
    if (::fstatat(parent, names.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(info.st_mode)
        && !S_ISLNK(info.st_mode)) {
        ::close(parent);
        return fileTaken(path_ / relative);
    }
    return parent;
}

tl::expected<void, std::string> ModelFolder::place(
    const std::string& relative, const std::function<tl::expected<void, int>(int fd)>& fill) const
{
    auto parent = destination(relative);
    if (!parent)
        return tl::make_unexpected(parent.error());
    // held owns the descriptor that destination returned and closes it on every path out.
    FileDescriptor held(*parent);
    auto written = writeFileAtomicallyAt(held.get(), fs::path(relative).filename().string(), fill);
    if (written)
        return {};
    // A folder that arrived at the name since it was looked at.
    if (written.error() == EISDIR || written.error() == ENOTEMPTY || written.error() == EEXIST)
        return fileTaken(path_ / relative);
    return failure("Could not write", path_ / relative, written.error());
}

tl::expected<void, std::string> ModelFolder::write(const std::string& relative, std::string_view content) const
{
    return place(relative, [content](int fd) -> tl::expected<void, int> {
        if (auto written = writeAll(fd, content); !written)
            return tl::make_unexpected(errno ? errno : EIO);
        return {};
    });
}

tl::expected<void, std::string> ModelFolder::copy(const std::string& relative, const fs::path& source) const
{
    // The source is opened following links, since it may lie anywhere outside the model's folder.
    FileDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (from.get() < 0)
        return failure("Could not read", source, errno);
    // from is captured by reference; place runs fill before returning, while from is still open.
    return place(relative, [&from](int fd) { return copyAll(from.get(), fd); });
}

tl::expected<void, std::string> ModelFolder::moveIn(const fs::path& from, const std::string& relative) const
{
    auto parent = destination(relative);
    if (!parent)
        return tl::make_unexpected(parent.error());
    FileDescriptor held(*parent);
    // rename replaces a regular file or link at the target name without writing through it; a
    // relative from is taken from the working directory.
    if (::renameat(AT_FDCWD, from.c_str(), held.get(), fs::path(relative).filename().c_str()) == 0)
        return {};
    int error = errno;
    if (error == EISDIR || error == ENOTEMPTY || error == EEXIST)
        return fileTaken(path_ / relative);
    // EXDEV means from lies on another volume, where rename cannot move it, so it is copied
    // instead.
    if (error != EXDEV)
        return failure("Could not move the download to", path_ / relative, error);
    auto copied = copy(relative, from);
    if (copied)
        ::unlink(from.c_str());
    return copied;
}

std::optional<std::uintmax_t> modelFileSize(const fs::path& folder, const std::string& relative)
{
    FileDescriptor top(::open(folder.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (top.get() < 0)
        return std::nullopt;
    // Example: folder storage/model and relative "sub/b.bin" give way {model, sub}, walked from
    // the storage folder, and the file name b.bin.
    std::vector<std::string> way{folder.filename().string()};
    const auto names = pathNames(relative);
    way.insert(way.end(), names.begin(), names.end() - 1);
    FileDescriptor parent(openFolderBelow(top.get(), way));
    struct stat info {};
    // A link, folder or pipe at the name counts as no file, so only regular files make a model
    // look installed.
    if (parent.get() < 0 || ::fstatat(parent.get(), names.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<std::uintmax_t>(info.st_size);
}

tl::expected<bool, std::string> isOwnModelFolder(const fs::path& folder, const ModelLayout& layout)
{
    const fs::path storage = folder.parent_path();
    const std::string name = folder.filename().string();
    FileDescriptor top(::open(storage.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // A missing storage folder means there is no model's folder to move, so the result is false
    // rather than an error.
    if (top.get() < 0)
        return errno == ENOENT ? tl::expected<bool, std::string>(false) : failure("Could not open", storage, errno);
    int fd = ::openat(top.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        if (error == ENOENT)
            return false;
        if (!notAFolder(error))
            return failure("Could not open", folder, error);
        // A link or file at the folder's name is reported as left alone, not as an open failure.
        return tl::make_unexpected(folder.string() + sentences::kModelFolderLeftAlone);
    }
    // held closes fd once the check is done.
    FileDescriptor held(fd);
    if (isMirels(fd, layout))
        return true;
    return tl::make_unexpected(folder.string() + sentences::kModelFolderLeftAlone);
}

} // namespace mirel::notch
