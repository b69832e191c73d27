#pragma once
// Which entries of a model's folder are Mirel's own, so that a removal
// deletes, and a download replaces, nothing of the user's. The folder may
// hold the user's own weights under a catalog file name (placed by hand, or
// left where a script's advice led), and such a file is never Mirel's.
//
// Mirel's own are:
// - a link at a catalog path or at a marker (losing a link loses no data);
// - ".installed", ".downloaded" and ".own-model.json", the markers Mirel
//   and the script write, and ".own-model", the script's link to its folder;
// - in the folder ".own-model" names, when the script made and marked it
//   (OwnModelRecord.h), the link to the user's file, ".installed", the
//   record and the mark;
// - a regular file at a catalog path that ".downloaded" names with the size
//   it has now: each download records a file there before it moves it in,
//   so a file of an earlier revision goes too when no catalog knows it any
//   more;
// - a regular file at a catalog path whose size is the size a known catalog
//   entry gives that path: the downloads of older versions, which kept no
//   record, and any file that is byte for byte the model's size at the
//   model's name is the model itself.
// Anything else (a file of another size, a folder, a device) is the user's.

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <tl/expected.hpp>

#include "native/llama/Model.h"

namespace mirel::llama {

inline constexpr const char* kInstalledMarker = ".installed";
// A compact JSON object: catalog path -> size of the file placed there.
inline constexpr const char* kDownloadRecord = ".downloaded";

class OwnFiles {
public:
    // What `entries` (the model's entries in every catalog known here) say
    // of the files in `folder`, with the record found there.
    OwnFiles(const std::filesystem::path& folder, const std::vector<Model>& entries);

    // The markers and every catalog path (plain relative paths only), in
    // the order of the entries.
    const std::vector<std::string>& paths() const { return paths_; }
    // Whether the entry `info` (lstat, never followed) at `path` is Mirel's.
    bool owns(const std::string& path, const struct stat& info) const;

private:
    std::vector<std::string> paths_;
    // The files in the script's folder, as paths below the model's folder.
    std::set<std::string> scriptFiles_;
    std::map<std::string, std::set<std::int64_t>> catalogSizes_;
    std::map<std::string, std::int64_t> recorded_;
};

// Adds `path` with `size` to the record in `folder`, replacing the record
// atomically. A record that cannot be read, or holds anything but sizes,
// starts anew.
[[nodiscard]] tl::expected<void, std::string> recordDownloadedFile(
    const std::filesystem::path& folder, const std::string& path, std::int64_t size);

} // namespace mirel::llama
