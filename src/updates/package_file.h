#pragma once
// A downloaded update package, kept as a file in the updates folder of the
// cache rather than in memory. The file stays open with an exclusive lock
// for as long as this process keeps it and is removed when it is dropped.
// A package whose process has ended (killed, or quit without installing it)
// is no longer locked; the next download clears it. A second Mirel sharing
// the cache keeps its own package, which it still holds locked.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace mirel_desktop_lib::updates {

class PackageFile {
public:
    // A new empty package file in `folder`, created with missing parents.
    [[nodiscard]] static tl::expected<PackageFile, std::string> create(const std::filesystem::path& folder);

    PackageFile(PackageFile&& other) noexcept;
    PackageFile& operator=(PackageFile&& other) noexcept;
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;
    ~PackageFile();

    const std::filesystem::path& path() const { return path_; }
    int descriptor() const { return fd_; }
    std::uint64_t size() const { return size_; }

    [[nodiscard]] tl::expected<void, std::string> append(std::string_view bytes);
    // Removes the file now (it is done with); the object stays, empty.
    void remove();

private:
    PackageFile() = default;
    void reset();

    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Removes the package files in `folder` that no running process holds.
void remove_abandoned_packages(const std::filesystem::path& folder);

} // namespace mirel_desktop_lib::updates
