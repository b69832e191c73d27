#pragma once
// Where one download keeps its files until they are verified: a folder of
// its own inside "<root>/.downloads", locked (flock) for as long as the
// download runs. Two services may share a storage root (a second desktop
// started by the user); each clears only what no running download holds,
// so neither destroys the other's transfer, and whatever a dead service
// left behind is cleared by the next download, since the kernel released
// its lock when it died.

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace mirel::llama {

class StagingFolder {
public:
    // Clears the abandoned folders in `parent` (created when missing), then
    // makes and locks a new one.
    [[nodiscard]] static tl::expected<StagingFolder, std::string> create(const std::filesystem::path& parent);

    StagingFolder(StagingFolder&& other) noexcept;
    StagingFolder& operator=(StagingFolder&&) = delete;
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    // Removes the folder with what is left in it, releases the lock, and
    // removes `parent` too when no other download uses it.
    ~StagingFolder();

    const std::filesystem::path& path() const { return path_; }

private:
    StagingFolder(std::filesystem::path path, int lockFd)
        : path_(std::move(path))
        , lockFd_(lockFd)
    {
    }

    std::filesystem::path path_;
    int lockFd_ = -1;
};

// Removes every folder in `parent` whose lock can be taken (its download is
// over or its process gone) and every loose file (left by older versions,
// which staged files directly there). Folders of running downloads stay.
void clearAbandonedStagingFolders(const std::filesystem::path& parent);

} // namespace mirel::llama
