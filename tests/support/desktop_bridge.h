#pragma once
// mirel-desktop driven through its page bridge, with the fake widget program
// in its resource folder: start it, call commands, and pick events.

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/child_harness.h"
#include "tests/support/resource_dir.h"

namespace mirel::testing {

using nlohmann::json;

// Places the fake widget program beside `resources`, with an empty script
// in it.
inline void placeFakeNotch(const std::filesystem::path& resources)
{
    auto program = installedProgram(resources);
    std::filesystem::create_symlink(buildDirectory() / "tests/fakes/fake-notch", program);
    std::ofstream(resources / "script") << "";
}

// The desktop's environment: its own home, the resources and the fake
// widget placed there, and `extra`.
inline std::vector<std::pair<std::string, std::string>> bridgedDesktopEnvironment(const std::filesystem::path& resources,
    const std::filesystem::path& home, std::vector<std::pair<std::string, std::string>> extra = {})
{
    std::vector<std::pair<std::string, std::string>> environment = {
        {"MIREL_RESOURCE_DIR", resources.string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_CACHE_HOME", (home / "cache").string()},
        {"XDG_STATE_HOME", (home / "state").string()},
        {"HOME", home.string()},
        {"FAKE_NOTCH_SCRIPT", (resources / "script").string()},
        {"FAKE_NOTCH_LOG", (home / "notch.log").string()},
        {"QT_QPA_PLATFORM", "offscreen"},
    };
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

class DesktopBridge : public ::testing::Test {
protected:
    void SetUp() override { placeFakeNotch(resources_.path()); }

    void start(std::vector<std::pair<std::string, std::string>> extra = {})
    {
        desktop_.emplace(
            ChildHarness::Options{program_, arguments_, environment(std::move(extra)), {}, captureStandardError_});
        ASSERT_TRUE(desktop_->started()) << desktop_->startError();
    }

    // The program's environment: its own home, resources and fake widget.
    std::vector<std::pair<std::string, std::string>> environment(
        std::vector<std::pair<std::string, std::string>> extra = {}) const
    {
        return bridgedDesktopEnvironment(resources_.path(), home_.path(), std::move(extra));
    }

    void script(const std::string& text) { std::ofstream(resources_ / "script") << text; }
    // What the running Mirel (the program without the page bridge, which
    // keeps its log) has written to its log so far, each line stamped.
    std::string logged() const
    {
        std::ifstream in(home_ / "state/com.mirel.desktop/mirel.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    json call(int id, const std::string& command, json args, std::optional<std::string> window = std::nullopt)
    {
        json request = {{"id", id}, {"invoke", command}, {"args", std::move(args)}};
        if (window)
            request["window"] = *window;
        EXPECT_TRUE(desktop_->writeJson(request));
        return answer(id);
    }
    // The raw answer line for `id`, without its line end, to compare byte by
    // byte; the lines read past on the way are dropped.
    std::string rawAnswer(int id, const std::string& command, const json& args)
    {
        EXPECT_TRUE(desktop_->writeJson({{"id", id}, {"invoke", command}, {"args", args}}));
        const std::string prefix = "{\"id\":" + std::to_string(id) + ",";
        for (;;) {
            auto line = desktop_->readLine(std::chrono::seconds(60));
            if (!line)
                return {};
            if (line->starts_with(prefix))
                return *line;
        }
    }
    // The answer to `id`; notch events met on the way are kept for next().
    json answer(int id)
    {
        return take([id](const json& line) { return line.contains("id") && line["id"] == id; });
    }
    // The next event whose payload has this type.
    json next(const std::string& type)
    {
        return take([&type](const json& line) {
            return line.contains("payload") && line["payload"].is_object()
                && line["payload"].value("type", "") == type;
        });
    }
    // The first line, kept or still to come, that `wanted` accepts; the lines
    // read past on the way are kept. A line that arrived while the test was
    // waiting for another is found among the kept ones first.
    template <typename Wanted>
    json take(Wanted wanted)
    {
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (wanted(*it)) {
                json found = *it;
                pending_.erase(it);
                return found;
            }
        }
        for (;;) {
            auto line = desktop_->readJson();
            if (!line)
                return json();
            if (wanted(*line))
                return *line;
            pending_.push_back(*line);
        }
    }
    json send(int id, json message) { return call(id, "notch_message", {{"message", std::move(message)}}); }

    // The desktop program to run; tests that need a service of their own
    // beside it run a copy.
    std::filesystem::path program_ = buildDirectory() / "bundle/mirel-desktop";
    // Without them the program hosts its controller page.
    std::vector<std::string> arguments_ = {"--page-bridge=stdio"};
    // Tests that read what the program writes to standard error read it
    // often enough that its pipe never fills.
    bool captureStandardError_ = false;
    ResourceDir resources_;
    TempDir home_;
    std::optional<ChildHarness> desktop_;
    std::vector<json> pending_;
};

} // namespace mirel::testing
