#pragma once
// Moving a folder to the desktop's Trash (the freedesktop.org trash under
// the data folder, or a volume's own), so a removed model can be restored.

#include <filesystem>

namespace mirel::notch {

bool moveToTrash(const std::filesystem::path& path);

} // namespace mirel::notch
