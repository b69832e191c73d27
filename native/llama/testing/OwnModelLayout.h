#pragma once
// A model of the user's own laid out in its model folder as
// scripts/use-own-model.sh lays it out: the link to the user's file,
// ".installed" and the record in a folder the script made and marked
// (".use-own-model.<six letters>"), each name a link through ".own-model",
// the link to that folder. An older version of the script put the three
// straight into the model folder.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace mirel::llama::testing {

inline constexpr const char* kScriptFolderName = ".use-own-model.Ab12Cd";

// Writes the mark the script writes in the folder `folder`: its device,
// inode and name.
inline void markAsTheScriptDoes(const std::filesystem::path& folder)
{
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
    std::ofstream(folder / "mark") << info.st_dev << " " << info.st_ino << " " << folder.filename().string();
}

// Lays out, in the model folder `folder`, the weights' name `weightsName`
// (a link to `weights` when given, else none), ".installed" holding
// `revision` and ".own-model.json" holding `record`: through the script's
// folder, or beside each other as an older script left them.
inline void layOutOwnModel(const std::filesystem::path& folder, bool throughScriptFolder,
    const std::string& weightsName, const std::optional<std::filesystem::path>& weights, const std::string& revision,
    const std::string& record)
{
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    if (!throughScriptFolder) {
        if (weights)
            fs::create_symlink(*weights, folder / weightsName);
        std::ofstream(folder / ".installed") << revision;
        std::ofstream(folder / ".own-model.json") << record;
        return;
    }
    const fs::path own = folder / kScriptFolderName;
    fs::create_directories(own);
    ASSERT_NO_FATAL_FAILURE(markAsTheScriptDoes(own));
    fs::create_symlink(kScriptFolderName, folder / ".own-model");
    if (weights) {
        fs::create_symlink(*weights, own / "link");
        fs::create_symlink(".own-model/link", folder / weightsName);
    }
    std::ofstream(own / "installed") << revision;
    fs::create_symlink(".own-model/installed", folder / ".installed");
    std::ofstream(own / "record") << record;
    fs::create_symlink(".own-model/record", folder / ".own-model.json");
}

} // namespace mirel::llama::testing
