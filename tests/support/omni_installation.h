#pragma once
// An installation that answers chats: copies of mirel-desktop and
// mirel-llama with the fake llama-server beside them, the omni model in the
// catalog of the resource folder (installed in the data folder, or left for
// a download) and a script of the server's answers, on a roomy machine.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/crypto/digest.h"
#include "common/fs/files.h"
#include "native/llama/testing/ServiceHarness.h"
#include "tests/support/child_harness.h"

namespace mirel::testing {

inline constexpr const char* kOmni = "LiquidAI/LFM3-Omni-2B-GGUF";
inline constexpr const char* kOmniRevision = "5c1b7c8e4f0d2a9b6e3f7a1d8c4b2e6f9a0d3c7b";

// One answer of the inference server.
inline nlohmann::json completion(const nlohmann::json& message, std::optional<int> totalTokens)
{
    nlohmann::json reply{{"choices", {{{"finish_reason", "stop"}, {"index", 0}, {"message", message}}}},
        {"object", "chat.completion"}};
    if (totalTokens)
        reply["usage"] = {{"completion_tokens", 3}, {"prompt_tokens", *totalTokens - 3}, {"total_tokens", *totalTokens}};
    return reply;
}

inline nlohmann::json toolCalls(const nlohmann::json& calls)
{
    return {{"role", "assistant"}, {"content", ""}, {"tool_calls", calls}};
}

inline nlohmann::json calculateCall(const std::string& id, const std::string& expression)
{
    return {{"id", id}, {"type", "function"},
        {"function", {{"name", "calculate"}, {"arguments", nlohmann::json({{"expression", expression}}).dump()}}}};
}

// The omni model's folder in the data folder under `home`.
inline std::filesystem::path omniFolder(const std::filesystem::path& home)
{
    return home / "data/com.mirel.desktop/models/LiquidAI--LFM3-Omni-2B-GGUF";
}

// Fills `bin` and `resources` with the programs and a catalog that offers
// the omni model made of `files` (path, content), and writes the server's
// script; the model is not installed. Returns the environment that points
// the programs at them (the server's script and log among it). Fails the
// test where a file cannot be written.
inline std::vector<std::pair<std::string, std::string>> prepareOmniInstallation(const std::filesystem::path& home,
    const std::filesystem::path& resources, const std::filesystem::path& bin,
    const std::vector<std::pair<std::string, std::string>>& files, const nlohmann::json& chatScript,
    const std::filesystem::path& serverLog)
{
    std::filesystem::create_directories(bin);
    for (const char* program : {"mirel-desktop", "mirel-llama", "mirel-log"})
        std::filesystem::copy_file(buildDirectory() / "bundle" / program, bin / program);
    std::filesystem::copy_file(buildDirectory() / "fakes/llama-server", bin / "llama-server");

    nlohmann::json model{{"id", kOmni}, {"name", "LFM3 Omni 2B"}, {"revision", kOmniRevision}, {"maxContext", 32768},
        {"minimumMemoryGB", 8}, {"description", "d"}, {"license", "l"}, {"files", nlohmann::json::array()},
        {"capabilities", {"chat", "vision", "speech", "transcribe"}}, {"voices", {"female", "male"}},
        {"recommendedMemoryGB", 16}, {"minimumCPUCores", 4}, {"qualityRank", 60}};
    std::size_t total = 0;
    for (const auto& [path, content] : files) {
        model["files"].push_back(
            {{"path", path}, {"size", content.size()}, {"hash", sha256Hex(content).value()}, {"sha256", true}});
        total += content.size();
    }
    model["downloadBytes"] = total;
    std::filesystem::create_directories(resources / "runtime");
    EXPECT_TRUE(writeFileAtomically(resources / "runtime/catalog.json", nlohmann::json::array({model}).dump()));
    EXPECT_TRUE(writeFileAtomically(home / "script.json", nlohmann::json({{"chat", chatScript}}).dump()));
    return {
        {"MIREL_TEST_HARDWARE_PROFILE", llama::testing::kRoomyMachine},
        {"MIREL_FAKE_LLAMA_SCRIPT", (home / "script.json").string()},
        {"MIREL_FAKE_LLAMA_LOG", serverLog.string()},
    };
}

// As above, with the omni model installed in the data folder.
inline std::vector<std::pair<std::string, std::string>> installOmni(const std::filesystem::path& home,
    const std::filesystem::path& resources, const std::filesystem::path& bin, const nlohmann::json& chatScript,
    const std::filesystem::path& serverLog)
{
    const std::vector<std::pair<std::string, std::string>> files
        = {{"LFM3-Omni-2B-Q4_K_M.gguf", llama::testing::tinyGguf("weights")},
              {"mmproj-LFM3-Omni-2B-F16.gguf", llama::testing::tinyGguf("projector")}};
    auto environment = prepareOmniInstallation(home, resources, bin, files, chatScript, serverLog);
    auto folder = omniFolder(home);
    std::filesystem::create_directories(folder);
    for (const auto& [path, content] : files)
        EXPECT_TRUE(writeFileAtomically(folder / path, content));
    EXPECT_TRUE(writeFileAtomically(folder / ".installed", kOmniRevision));
    return environment;
}

} // namespace mirel::testing
