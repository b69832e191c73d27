#pragma once
// Removing a model takes away what Mirel put in its folder and nothing
// else. The folder may hold files of the user's own (weights kept beside
// the link that points at them, weights at a catalog file name, notes),
// and the storage root or the models folder may be a link to another disk,
// so no folder is deleted whole, no file is deleted that is not Mirel's
// (OwnFiles) and no link inside the model's folder is ever followed.

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

#include "native/llama/OwnFiles.h"

namespace mirel::llama {

// Removes from `folder` each entry at one of `own`'s paths that `own` says
// is Mirel's: a link goes itself, never what it points to. A path whose way
// passes a link or anything but a folder is left alone. Then each folder on
// those paths that is now empty goes, deepest first, and `folder` itself
// when it is empty. A `folder` that is a link is removed alone, with
// nothing behind it touched; one that is missing, or is not a folder, is
// left as it is. Fails with "Could not remove <path>: <reason>".
[[nodiscard]] tl::expected<void, std::string> removeOwnFiles(const std::filesystem::path& folder, const OwnFiles& own);

} // namespace mirel::llama
