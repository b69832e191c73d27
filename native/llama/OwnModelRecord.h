#pragma once
// A model of the user's own: scripts/use-own-model.sh links the user's file
// into a catalog model's folder and records its name, size and SHA-256 in
// ".own-model.json" beside it. The record lives in the user's own data
// folder, so each user of an installation has a model of their own, and it
// is laid over the entry of the catalog in force as the entry of a model
// that chats.

#include <filesystem>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/llama/Model.h"

namespace mirel::llama {

inline constexpr char kOwnModelRecordFile[] = ".own-model.json";
// The script keeps the link to the user's file, ".installed" and the record
// in a folder of its own beside them (named with this prefix, and marked
// with a "mark" inside that holds its device, inode and name), and makes
// each of their names a link through ".own-model", a link to that folder:
// an install turns that one link, so readers see one install or the next,
// whole. An older version of the script put the three there themselves.
inline constexpr char kOwnModelFolderLink[] = ".own-model";
inline constexpr char kOwnModelFolderPrefix[] = ".use-own-model.";

struct OwnModelRecord {
    std::string id;
    std::string revision;
    std::string file;
    std::int64_t size = 0;
    std::string sha256;
};

// A record's text, read as the script writes it: the weights file directly
// in the folder (never a projector's name), a size that fits, a hash of 64
// lowercase hex digits; nothing for anything else.
std::optional<OwnModelRecord> decodeOwnModelRecord(std::string_view text);

// `list` with each entry whose folder below `root` holds a sound record for
// its id and revision, and the link to the user's file under the recorded
// name, made the user's model: that one file with the recorded size and
// hash, downloadBytes the size, capabilities ["chat"], no voices. An entry
// without one (a damaged record, one of another revision, a removed link)
// stays as the catalog has it.
std::vector<Model> withOwnModels(std::vector<Model> list, const std::filesystem::path& root);

// Why a record in `folder` was not laid over `model` while the link to the
// user's file still stands: the sentence a request for the model answers,
// where "Download this model" or "your file has changed" would mislead.
std::optional<const char*> ignoredOwnModel(const Model& model, const std::filesystem::path& folder);

} // namespace mirel::llama
