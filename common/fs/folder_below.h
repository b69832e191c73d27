#pragma once
// Folders inside a folder of Mirel's (a model's folder, a download folder),
// reached one name at a time from an open folder, none of the names followed
// when it is a link: a link the user placed on the way leads to their own
// files, and nothing Mirel deletes or replaces may lie behind one.

#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace mirel {

// The names of a plain relative path ("a/b/c": no name empty, ".", or
// ".."), in order.
std::vector<std::string> pathNames(const std::string& path);

// The folder `names` name below the open folder `base`, opened (O_PATH)
// without following a link at any of them; missing ones are made first
// when `create` is set. -1 with errno set (ELOOP or ENOTDIR for a link or
// a file on the way) when one cannot be.
int openFolderBelow(int base, std::span<const std::string> names, bool create = false);

// The names in the open folder `folder` (an O_PATH descriptor will do), "."
// and ".." left out; the system's error number when it cannot be read.
tl::expected<std::vector<std::string>, int> namesInFolder(int folder);

} // namespace mirel
