#pragma once
// A speech model's folder of Mirel's, and how its files arrive there.
//
// The storage folders that hold the models' folders ("Mirel/Models",
// "Mirel/SpeechToolkit/Models" and "Mirel/SpeechToolkit/Cache" in the data
// folder), and every folder above them, may be links: a data folder or a
// toolkit folder moved to a bigger disk. They are followed, and made when
// missing. Below them nothing is followed: a model's folder and the folders
// in it are reached and made one name at a time from open folders, and
// every file arrives by a rename over nothing, a file of Mirel's or a link
// (which is replaced, never written through). Where a link, a file or a
// folder that Mirel did not make stands, nothing there is changed; the
// download stops with a sentence that names the place.
//
// A model's folder is Mirel's when it holds the mark that Mirel puts in
// every one it makes. Versions before the mark made folders without it: a
// folder without the mark counts as Mirel's when everything in it is a file
// Mirel places there (by its name, and by its content as the model's layout
// tells), and then gets the mark. An empty folder counts too: nothing of the
// user's can be lost in it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace mirel::notch {

// The mark's name in a model's folder: an empty file.
inline constexpr char kModelFolderMark[] = ".mirel-model";

// What Mirel places in one model's folder.
struct ModelLayout {
    // Each file's path in the folder, "a/b" for one in a folder of it.
    std::vector<std::string> files;
    // Whether the file at `path`, open as `fd`, found in a folder without
    // the mark, is one that an earlier version placed there.
    std::function<bool(const std::string& path, int fd)> placedByMirel;
};

class ModelFolder {
public:
    // Opens the model's folder `folder`, made with its mark when missing.
    // A link, a file, or a folder of someone else's there: its sentence.
    [[nodiscard]] static tl::expected<ModelFolder, std::string> open(
        const std::filesystem::path& folder, const ModelLayout& layout);

    ModelFolder(ModelFolder&& other) noexcept;
    ModelFolder& operator=(ModelFolder&&) = delete;
    ModelFolder(const ModelFolder&) = delete;
    ModelFolder& operator=(const ModelFolder&) = delete;
    ~ModelFolder();

    const std::filesystem::path& path() const { return path_; }

    // A new file at `relative` with the content that `fill` writes into
    // its descriptor (the system's error number on failure).
    [[nodiscard]] tl::expected<void, std::string> place(
        const std::string& relative, const std::function<tl::expected<void, int>(int fd)>& fill) const;
    [[nodiscard]] tl::expected<void, std::string> write(const std::string& relative, std::string_view content) const;
    // A copy of the file `source`, which may lie anywhere.
    [[nodiscard]] tl::expected<void, std::string> copy(const std::string& relative, const std::filesystem::path& source) const;
    // The file `from` moved to `relative`: renamed, or copied and removed
    // when it lies on another volume.
    [[nodiscard]] tl::expected<void, std::string> moveIn(const std::filesystem::path& from, const std::string& relative) const;

private:
    ModelFolder(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    // The open folder that holds `relative` (O_PATH; the caller closes it),
    // made when missing and checked to hold nothing but a file or a link
    // at its name; else the sentence.
    [[nodiscard]] tl::expected<int, std::string> destination(const std::string& relative) const;

    std::filesystem::path path_;
    int fd_ = -1;
};

// Whether the model's folder `folder` is Mirel's to move away: false when
// nothing is there, the sentence when something not Mirel's is.
[[nodiscard]] tl::expected<bool, std::string> isOwnModelFolder(
    const std::filesystem::path& folder, const ModelLayout& layout);

// The file at `relative` in the model's folder `folder` as it stands now,
// reached as Mirel places it (the storage folder followed, no name below it
// followed): its size, or none when no file is there (nothing, a link, a
// folder, or a link on the way). What a model's folder holds now, and not
// what was loaded from it once, says whether the model is installed.
[[nodiscard]] std::optional<std::uintmax_t> modelFileSize(const std::filesystem::path& folder, const std::string& relative);
[[nodiscard]] inline bool modelHoldsFile(const std::filesystem::path& folder, const std::string& relative)
{
    return modelFileSize(folder, relative).has_value();
}

// A model's folder and what Mirel places in it.
struct ModelPlace {
    std::filesystem::path folder;
    ModelLayout layout;
};

} // namespace mirel::notch
