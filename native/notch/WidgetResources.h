#pragma once
// The widget's own resource folder. An installation holds its programs side
// by side and their resources beside them in "resources": the widget's
// images, faces and voice list lie in "resources/notch" of the folder that
// holds the widget program.

#include <filesystem>

namespace mirel::notch {

inline std::filesystem::path widgetResourceFolder(const std::filesystem::path& programFolder)
{
    return programFolder / "resources" / "notch";
}

} // namespace mirel::notch
