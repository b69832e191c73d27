#pragma once
// Mirel's real programs on a private X server, as the whole-program tests
// start them: an environment that gives them the display and folders of
// their own, the widget program behind pass-throughs that keep a copy of
// its lines, and those copies read back as JSON lines.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/child_harness.h"
#include "tests/support/resource_dir.h"
#include "tests/support/x11_desk.h"

namespace mirel::testing {

// The environment for mirel-desktop on `display`, its data, caches and
// settings under `home`, its resources in `resources`.
inline std::vector<std::pair<std::string, std::string>> deskEnvironment(
    const std::string& display, const std::filesystem::path& home, const std::filesystem::path& resources)
{
    return {{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}, {"MIREL_RESOURCE_DIR", resources.string()},
        {"XDG_DATA_HOME", (home / "data").string()}, {"XDG_CACHE_HOME", (home / "cache").string()},
        {"XDG_CONFIG_HOME", (home / "config").string()}, {"HOME", home.string()},
        // Without a session bus the engine's libraries would launch one
        // that outlives the test.
        {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
}

// Starts the mirel-desktop installed in `home`/bin on `display`, with what
// the installation adds to its environment. Failures are fatal: call it
// under ASSERT_NO_FATAL_FAILURE.
inline void startDesktop(std::optional<ChildHarness>& desktop, const std::string& display,
    const std::filesystem::path& home, const std::filesystem::path& resources,
    const std::vector<std::pair<std::string, std::string>>& installation)
{
    auto environment = deskEnvironment(display, home, resources);
    environment.insert(environment.end(), installation.begin(), installation.end());
    desktop.emplace(ChildHarness::Options{home / "bin/mirel-desktop", {}, environment, {}, false});
    ASSERT_TRUE(desktop->started()) << desktop->startError();
}

// Puts, at the widget program's place beside `resources`, a script that runs
// the real one with a copy of every line it gets appended to `input`, and
// of every line it sends to `output` when given.
inline void wrapWidget(const std::filesystem::path& resources, const std::filesystem::path& input,
    const std::optional<std::filesystem::path>& output = std::nullopt)
{
    auto quoted = [](const std::filesystem::path& path) { return "'" + path.string() + "'"; };
    auto wrapper = installedProgram(resources);
    std::ofstream(wrapper) << "#!/bin/sh\ntee -a " << quoted(input) << " | "
                           << quoted(buildInstallation() / kNotchProgram) << " \"$@\""
                           << (output ? " | tee -a " + quoted(*output) : std::string()) << "\n";
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
}

// A JSON-lines file that another program appends to.
class LineFile {
public:
    explicit LineFile(std::filesystem::path path) : path_(std::move(path)) { }
    const std::filesystem::path& path() const { return path_; }

    // The lines that parse so far.
    std::vector<nlohmann::json> lines() const
    {
        std::vector<nlohmann::json> found;
        std::ifstream in(path_);
        for (std::string line; std::getline(in, line);) {
            auto parsed = nlohmann::json::parse(line, nullptr, false);
            if (!parsed.is_discarded())
                found.push_back(std::move(parsed));
        }
        return found;
    }

    // The first line from the `from`-th on that `wanted` accepts, with its
    // index, waiting up to `limit` for it.
    template <typename Wanted>
    std::optional<std::pair<std::size_t, nlohmann::json>> find(
        Wanted wanted, std::chrono::milliseconds limit, std::size_t from = 0) const
    {
        std::optional<std::pair<std::size_t, nlohmann::json>> found;
        waitFor(
            [&] {
                auto all = lines();
                for (std::size_t i = from; i < all.size(); ++i) {
                    if (wanted(all[i])) {
                        found.emplace(i, all[i]);
                        return true;
                    }
                }
                return false;
            },
            limit);
        return found;
    }

private:
    std::filesystem::path path_;
};

// The reply the widget got to the prompt it sent as `text`: the prompt
// looked for among the lines it sent (`sent`), then its reply among the
// lines it got (`got`), each waited for up to `limit`.
inline std::optional<nlohmann::json> replyToPrompt(
    const LineFile& sent, const LineFile& got, const std::string& text, std::chrono::milliseconds limit)
{
    auto prompt = sent.find(
        [&](const nlohmann::json& line) { return line.value("type", "") == "prompt" && line.value("text", "") == text; },
        limit);
    if (!prompt)
        return std::nullopt;
    const std::string id = prompt->second.value("id", "-");
    auto reply = got.find(
        [&](const nlohmann::json& line) { return line.value("type", "") == "reply" && line.value("id", "") == id; },
        limit);
    return reply ? std::optional<nlohmann::json>(reply->second) : std::nullopt;
}

// A JSON-lines file another program appends to, read on from where the last
// read stopped: a long run's lines are parsed once, not again on every poll.
class LineTail {
public:
    explicit LineTail(std::filesystem::path path) : path_(std::move(path)) { }
    const std::filesystem::path& path() const { return path_; }

    // The lines completed since the last call that parse; a line still
    // being written waits for the next call.
    std::vector<nlohmann::json> next()
    {
        std::vector<nlohmann::json> found;
        std::ifstream in(path_, std::ios::binary);
        if (!in.seekg(std::streamoff(read_)))
            return found;
        std::string text((std::istreambuf_iterator<char>(in)), {});
        std::size_t end = text.rfind('\n');
        if (end == std::string::npos)
            return found;
        read_ += end + 1;
        for (std::size_t at = 0; at <= end;) {
            std::size_t lineEnd = text.find('\n', at);
            auto parsed = nlohmann::json::parse(text.begin() + std::ptrdiff_t(at), text.begin() + std::ptrdiff_t(lineEnd),
                nullptr, false);
            if (!parsed.is_discarded())
                found.push_back(std::move(parsed));
            at = lineEnd + 1;
        }
        return found;
    }

private:
    std::filesystem::path path_;
    std::size_t read_ = 0;
};

} // namespace mirel::testing
