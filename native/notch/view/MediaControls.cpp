/*
 * Turns a reply's text or a generated file's record into what the widgets show: the read-aloud
 * button's state and label, the save panel's title and name, video or image, the folder to open,
 * and a file copy that returns an error sentence on failure.
 */
#include "native/notch/view/MediaControls.h"

#include <filesystem>

#include "common/fs/files.h"
#include "native/notch/Sentences.h"

namespace mirel::notch {

ReadAloudButton readAloudButton(const std::string& text, const std::optional<std::string>& readingText,
    const std::string& speechModel, bool computerRunning)
{
    ReadAloudButton button;
    // Reading is true only when the voice reads exactly this text.
    button.reading = readingText && *readingText == text;
    button.enabled = !speechModel.empty() && !computerRunning;
    button.label = button.reading ? sentences::kStopReading : sentences::kReadAloud;
    return button;
}

std::string mediaSaveTitle(const GeneratedMedia& media)
{
    return sentences::kSaveGenerated + media.kind;
}

std::string mediaSaveName(const GeneratedMedia& media)
{
    // The erase drops the leading dot, so ".png" becomes "png" and kind "image" gives
    // "Mirel-image.png".
    std::string extension = std::filesystem::path(media.path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    return "Mirel-" + media.kind + "." + extension;
}

bool mediaIsVideo(const GeneratedMedia& media)
{
    return media.kind == "video";
}

std::string mediaFolder(const GeneratedMedia& media)
{
    std::filesystem::path folder = std::filesystem::path(media.path).parent_path();
    return folder.empty() ? "/" : folder.string();
}

std::optional<std::string> saveMediaCopy(const GeneratedMedia& media, const std::string& destination)
{
    auto content = mirel::readWholeFile(media.path);
    // A failed read and a failed write give the same sentence; none means the copy was written.
    if (!content || !mirel::writeFileAtomically(destination, *content))
        return std::string(sentences::kCouldNotSave);
    return std::nullopt;
}

} // namespace mirel::notch
