#pragma once
// Where one download keeps its files until they are verified: a folder of
// its own inside "<root>/.downloads", locked (flock) for as long as the
// download runs. Two services may share a storage root (a second desktop
// started by the user); each clears only what no running download holds,
// so neither destroys the other's transfer, and whatever a dead service
// left behind is cleared by the next download, since the kernel released
// its lock when it died.
//
// Only what Mirel made there is ever deleted: entries under the names
// Mirel gives (random upper-case UUIDs: the folders of this version, the
// loose files of older versions, which staged directly in the download
// folder), and in a staging folder only such files. Everything else in a
// download folder of the user's stays, and a download folder that is a
// link or a file is neither followed nor cleared: the download fails with
// a sentence instead. The storage root itself may be a link (a models
// folder moved to a bigger disk); nothing below it is followed, since
// every step works from an open folder.

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace mirel::llama {

class StagingFolder {
public:
    // Opens `parent` (made when missing) without following a link, clears
    // what abandoned downloads left in it, then makes and locks a new
    // folder there.
    [[nodiscard]] static tl::expected<StagingFolder, std::string> create(const std::filesystem::path& parent);

    StagingFolder(StagingFolder&& other) noexcept;
    StagingFolder& operator=(StagingFolder&&) = delete;
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    // Removes what was staged in the folder and the folder, releases the
    // lock, and removes `parent` too when it is empty and Mirel's: made by
    // this download, or holding staged entries when it began (a user's
    // empty folder of that name stays).
    ~StagingFolder();

    const std::filesystem::path& path() const { return path_; }

    // A new empty file in the folder, open for writing (the caller closes
    // `fd`), under a name of Mirel's.
    struct File {
        int fd = -1;
        std::string name;
        std::filesystem::path path;
    };
    [[nodiscard]] tl::expected<File, std::string> createFile() const;
    void removeFile(const std::string& name) const;
    // Renames the staged file `name` to `to` in the open folder `folder`,
    // replacing what is there; the system's error number on failure.
    [[nodiscard]] tl::expected<void, int> moveFile(const std::string& name, int folder, const std::string& to) const;

private:
    struct Descriptors {
        int root = -1; // the storage root (O_PATH)
        int parent = -1; // the download folder in it
        int folder = -1; // this download's folder, which holds the lock
    };
    StagingFolder(std::filesystem::path path, std::string parentName, std::string name, Descriptors fds,
        bool mayRemoveParent)
        : path_(std::move(path))
        , parentName_(std::move(parentName))
        , name_(std::move(name))
        , fds_(fds)
        , mayRemoveParent_(mayRemoveParent)
    {
    }

    std::filesystem::path path_;
    std::string parentName_;
    std::string name_;
    Descriptors fds_;
    bool mayRemoveParent_ = false;
};

} // namespace mirel::llama
