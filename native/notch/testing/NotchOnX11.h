#pragma once
// The real mirel-notch on a private X server, driven through its pipes as
// the desktop drives it, for the tests that watch it on a display.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/child_harness.h"
#include "tests/support/resource_dir.h"

namespace mirel::notch::testing {

inline std::filesystem::path notchProgram()
{
    return mirel::testing::buildInstallation() / mirel::testing::kNotchProgram;
}

class NotchOnX11 {
public:
    explicit NotchOnX11(const std::string& display, std::vector<std::pair<std::string, std::string>> environment = {},
        bool captureStandardError = false)
        : child_({.executable = notchProgram(),
            .environment = withDisplay(display, std::move(environment)),
            .captureStandardError = captureStandardError})
    {
    }
    mirel::testing::ChildHarness& child() { return child_; }
    std::optional<nlohmann::json> next(const std::string& type)
    {
        return child_.readJsonOfType(type, std::chrono::seconds(15));
    }
    // Answers `prompt` (a "prompt" line of the widget's) with `text`, as
    // the desktop does once the agent has replied.
    bool answer(const nlohmann::json& prompt, const std::string& text)
    {
        return child_.writeJson({{"type", "reply"}, {"id", prompt["id"]}, {"tabId", prompt["tabId"]}, {"text", text},
            {"failed", false}, {"media", nlohmann::json::array()}});
    }
    // Started, running (its first permission request) and given one
    // agent, which it has taken in: it can open.
    bool readyWithOneAgent()
    {
        return child_.started() && next("screen-permission-status") && configureOneAgent() && tookInAllSent();
    }
    // Whether the widget has taken in every line sent to it so far: it
    // takes them in turn, and answers a request for its voice state with
    // the state once it reaches it (the state it reports by itself comes
    // before its first permission request, or after a line that changed
    // it). Lines it writes meanwhile are passed over.
    bool tookInAllSent()
    {
        return child_.writeJson({{"type", "voice"}, {"action", "status"}})
            && child_.readJsonOfType("voice-state", std::chrono::seconds(60));
    }
    // One agent and an installed chat model: the widget can open.
    bool configureOneAgent()
    {
        using nlohmann::json;
        return child_.writeJson({{"type", "config"}, {"agents", json::array({{{"id", "agent-1"}, {"name", "Mirel"}}})},
            {"menuModels",
                json::array({{{"id", "m"}, {"name", "Model"}, {"capabilities", {"chat"}}, {"size", "1 GB"}}})}});
    }

private:
    static std::vector<std::pair<std::string, std::string>> withDisplay(
        const std::string& display, std::vector<std::pair<std::string, std::string>> environment)
    {
        environment.insert(environment.begin(), {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", display}});
        return environment;
    }
    mirel::testing::ChildHarness child_;
};

} // namespace mirel::notch::testing
