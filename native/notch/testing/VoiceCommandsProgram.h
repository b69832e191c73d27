/*
 * Runs the installed mirel-notch as a child process, offscreen and inside a throwaway home folder
 * that all XDG folders point into, and talks to it in JSON lines. A test calls `start` first;
 * `send` then stamps each message as a voice command, and `reportsUntilProbe` and `reportWhere`
 * read the child's replies, keeping only voice-state reports. `TearDown` releases the child before
 * it deletes the home folder.
 */
#pragma once
// mirel-notch as a whole program steered by `voice` commands over its pipes:
// offscreen, in a fresh home folder, speaking into the recording output (or,
// not recording, into the sound server).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "native/notch/testing/VoiceHarness.h"
#include "tests/support/child_harness.h"
#include "tests/support/resource_dir.h"

namespace mirel::notch::testing {

inline std::filesystem::path notchProgram()
{
    return mirel::testing::buildInstallation() / mirel::testing::kNotchProgram;
}

inline std::string fileText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The report lists `id` among the downloaded models.
inline bool lists(const nlohmann::json& report, const std::string& id)
{
    // Each entry of the `downloaded` array is compared with `id` as a JSON string.
    const auto& downloaded = report["downloaded"];
    return std::find(downloaded.begin(), downloaded.end(), id) != downloaded.end();
}

class VoiceCommandsProgram : public ::testing::Test {
protected:
    void start(bool recording, std::vector<std::pair<std::string, std::string>> extra = {})
    {
        // A second `start` in the same test keeps the same home, so a restarted child finds the
        // settings and data the first one left.
        if (home.empty())
            home = freshFolder("commands-home");
        audio = home / "audio";
        std::vector<std::pair<std::string, std::string>> environment{{"QT_QPA_PLATFORM", "offscreen"},
            {"HOME", home.string()}, {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"XDG_DATA_HOME", (home / ".local/share").string()}, {"XDG_CACHE_HOME", (home / ".cache").string()}};
        // Without this variable, speech is not sent to the `audio` folder.
        if (recording)
            environment.emplace_back("MIREL_TEST_AUDIO_OUTPUT", audio.string());
        // The caller's pairs come after the defaults, so a test can add variables to these.
        environment.insert(environment.end(), extra.begin(), extra.end());
        notch = std::make_unique<mirel::testing::ChildHarness>(
            mirel::testing::ChildHarness::Options{.executable = notchProgram(), .environment = std::move(environment)});
        // A failed assertion returns from `start` only, so the caller should check
        // `HasFatalFailure` before going on.
        ASSERT_TRUE(notch->started()) << notch->startError();
    }
    void TearDown() override
    {
        // The child harness goes first, so nothing still runs in the folder being removed.
        notch.reset();
        if (!home.empty())
            std::filesystem::remove_all(home);
    }

    void send(nlohmann::json message)
    {
        message["type"] = "voice";
        ASSERT_TRUE(notch->writeJson(message));
    }
    // The voice-state reports up to the answer of a probe sent now.
    std::vector<nlohmann::json> reportsUntilProbe()
    {
        // The probe asks to hide the screen tool, and the loop takes the `screen-tool-ready`
        // answer as the end of the reports before it.
        EXPECT_TRUE(notch->writeJson({{"type", "screen-tool-hide"}, {"id", "probe"}}));
        std::vector<nlohmann::json> reports;
        // An empty read ends the loop and counts as a failure.
        while (auto line = notch->readJson()) {
            std::string type = line->value("type", "");
            if (type == "screen-tool-ready")
                return reports;
            if (type == "voice-state")
                reports.push_back(*line);
        }
        ADD_FAILURE() << "no answer to the probe";
        return reports;
    }
    // Reads reports until one satisfies `wanted`.
    std::optional<nlohmann::json> reportWhere(const std::function<bool(const nlohmann::json&)>& wanted)
    {
        // Lines that do not match are dropped; `nullopt` comes when the child's output ends first.
        while (auto line = notch->readJson()) {
            if (line->value("type", "") == "voice-state" && wanted(*line))
                return line;
        }
        return std::nullopt;
    }
    // For example, store `Voice` maps to `home/.config/Mirel/Voice.conf`.
    std::filesystem::path configFile(const std::string& store) { return home / ".config/Mirel" / (store + ".conf"); }
    std::filesystem::path dataFolder() { return home / ".local/share"; }

    std::filesystem::path home;
    std::filesystem::path audio;
    std::unique_ptr<mirel::testing::ChildHarness> notch;
};

} // namespace mirel::notch::testing
