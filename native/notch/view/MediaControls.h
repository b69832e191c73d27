#pragma once
// Decisions of the controls under a reply and of a generated image or
// video: the read-aloud toggle and the save panel's title and name.

#include <optional>
#include <string>

#include "native/notch/WidgetRecords.h"

namespace mirel::notch {

struct ReadAloudButton {
    bool reading = false; // this reply is being read: the stop square shows
    bool enabled = false;
    std::string label;
};

// `readingText` is the text the voice reads now, none when it reads nothing.
ReadAloudButton readAloudButton(const std::string& text, const std::optional<std::string>& readingText,
    const std::string& speechModel, bool computerRunning);

// "Save generated image" and "Mirel-image.png"; a path without extension
// gives a name that ends in ".".
std::string mediaSaveTitle(const GeneratedMedia& media);
std::string mediaSaveName(const GeneratedMedia& media);

// Any kind but "video" is shown as an image.
bool mediaIsVideo(const GeneratedMedia& media);

// The folder that "Show in Folder" opens: the one holding the file (the
// file viewer of this desktop has no way to select a file in it).
std::string mediaFolder(const GeneratedMedia& media);

// Copies the media's file to `destination` atomically; the sentence to
// show under the buttons when that fails.
std::optional<std::string> saveMediaCopy(const GeneratedMedia& media, const std::string& destination);

} // namespace mirel::notch
