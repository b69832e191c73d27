#include "native/notch/view/MediaControls.h"

#include <filesystem>

#include "native/notch/Sentences.h"

namespace mirel::notch {

ReadAloudButton readAloudButton(const std::string& text, const std::optional<std::string>& readingText,
    const std::string& speechModel, bool computerRunning)
{
    ReadAloudButton button;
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
    std::string extension = std::filesystem::path(media.path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    return "Mirel-" + media.kind + "." + extension;
}

} // namespace mirel::notch
