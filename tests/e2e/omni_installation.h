#pragma once
// An installation of mirel-desktop in a temporary folder as the whole-program
// tests need it: copies of the programs with the fake inference server beside
// them, and the omni model installed in the data folder, named by the
// catalog in the resource folder.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/crypto/digest.h"
#include "common/fs/files.h"
#include "tests/support/child_harness.h"

namespace mirel::testing {

inline constexpr const char* kOmniModel = "LiquidAI/LFM3-Omni-2B-GGUF";
inline constexpr const char* kOmniRevision = "5c1b7c8e4f0d2a9b6e3f7a1d8c4b2e6f9a0d3c7b";

// Copies mirel-desktop and mirel-llama into `bin` with the fake llama-server
// beside them, and returns the desktop program to start.
inline std::filesystem::path installPrograms(const std::filesystem::path& bin)
{
    std::filesystem::create_directories(bin);
    for (const char* program : {"mirel-desktop", "mirel-llama"})
        std::filesystem::copy_file(buildDirectory() / "bundle" / program, bin / program);
    std::filesystem::copy_file(buildDirectory() / "fakes/llama-server", bin / "llama-server");
    return bin / "mirel-desktop";
}

// Installs the omni model under `data` (the XDG data folder) and writes the
// catalog naming it into `resources`.
inline void installOmniModel(const std::filesystem::path& data, const std::filesystem::path& resources)
{
    using nlohmann::json;
    const std::vector<std::pair<std::string, std::string>> files
        = {{"LFM3-Omni-2B-Q4_K_M.gguf", "weights"}, {"mmproj-LFM3-Omni-2B-F16.gguf", "projector"}};
    json model{{"id", kOmniModel}, {"name", "LFM3 Omni 2B"}, {"revision", kOmniRevision}, {"maxContext", 32768},
        {"minimumMemoryGB", 8}, {"description", "d"}, {"license", "l"}, {"files", json::array()},
        {"capabilities", {"chat", "vision", "speech", "transcribe"}}, {"voices", {"female", "male"}},
        {"recommendedMemoryGB", 16}, {"minimumCPUCores", 4}, {"qualityRank", 60}};
    std::size_t total = 0;
    auto folder = data / "com.mirel.desktop/models/LiquidAI--LFM3-Omni-2B-GGUF";
    std::filesystem::create_directories(folder);
    for (const auto& [path, content] : files) {
        model["files"].push_back({{"path", path}, {"size", content.size()}, {"hash", sha256Hex(content)}, {"sha256", true}});
        total += content.size();
        ASSERT_TRUE(writeFileAtomically(folder / path, content));
    }
    model["downloadBytes"] = total;
    ASSERT_TRUE(writeFileAtomically(folder / ".installed", kOmniRevision));
    std::filesystem::create_directories(resources / "runtime");
    ASSERT_TRUE(writeFileAtomically(resources / "runtime/catalog.json", json::array({model}).dump()));
}

} // namespace mirel::testing
