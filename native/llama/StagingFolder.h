#pragma once
// Where one download keeps its files until they are verified: a folder of
// its own inside "<root>/.downloads", locked (flock) for as long as the
// download runs. Two services may share a storage root (a second desktop
// started by the user); each clears only what no running download holds,
// so neither destroys the other's transfer, and whatever a dead service
// left behind is cleared by the next download, since the kernel released
// its lock when it died.
//
// Only a download folder that Mirel made is ever cleared: Mirel marks the
// folder as its own (a file inside, written as the folder is made), and
// only in a marked folder does it delete what it stages there (entries
// under the names it gives, random upper-case UUIDs, and in a staging
// folder only such files) or the folder itself once nothing else is in
// it. A download folder without the mark is the user's (or one an older
// version made, which cannot be told from the user's): a download stages
// in a new folder of its own there and takes away only that, whatever
// names the user's entries bear. A download folder that is a link or a
// file is neither followed nor cleared: the download fails with a sentence
// instead. The storage root itself may be a link (a models folder moved
// to a bigger disk); nothing below it is followed, since every step works
// from an open folder.

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace mirel::llama {

class StagingFolder {
public:
    // Opens `parent` (made and marked when missing) without following a
    // link, clears what abandoned downloads left in it when it is marked,
    // then makes and locks a new folder there.
    [[nodiscard]] static tl::expected<StagingFolder, std::string> create(const std::filesystem::path& parent);

    StagingFolder(StagingFolder&& other) noexcept;
    StagingFolder& operator=(StagingFolder&&) = delete;
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    // Removes what was staged in the folder and the folder, releases the
    // lock, and removes `parent` too when it is marked and nothing but the
    // mark is left in it (a user's folder of that name stays, empty or not).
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
        bool parentMarked)
        : path_(std::move(path))
        , parentName_(std::move(parentName))
        , name_(std::move(name))
        , fds_(fds)
        , parentMarked_(parentMarked)
    {
    }

    std::filesystem::path path_;
    std::string parentName_;
    std::string name_;
    Descriptors fds_;
    bool parentMarked_ = false;
};

} // namespace mirel::llama
