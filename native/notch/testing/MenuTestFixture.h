#pragma once
// A menu state in virtual time: every menu action it sends is recorded,
// the skipped version lives in a plain variable and the update window is a
// recorder of what was done to it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "native/notch/menu/MenuBarState.h"
#include "native/notch/menu/view/status/MenuBarController.h"
#include "native/notch/testing/ModelHarness.h"

namespace mirel::notch::testing {

struct RecordingUpdateWindow final : UpdateWindow {
    void show() override
    {
        ++shows;
        visible = true;
    }
    void raise() override { ++raises; }
    void hide() override { visible = false; }
    bool isVisible() const override { return visible; }

    int shows = 0;
    int raises = 0;
    bool visible = false;
};

class MenuFixture {
public:
    MenuFixture()
    {
        state = std::make_unique<MenuBarState>(MenuPeers{
            .send = [this](const json& message) { sent.push_back(message); },
            .scheduler = &scheduler,
            .makeUpdateWindow =
                [this](MenuBarState&) {
                    ++windowsMade;
                    auto made = std::make_unique<RecordingUpdateWindow>();
                    window = made.get();
                    return made;
                },
            .skippedUpdateVersion = [this] { return skipped; },
            .storeSkippedUpdateVersion = [this](const std::string& version) { skipped = version; },
        });
    }

    // The menu actions of `operation` sent so far, in order.
    std::vector<json> actions(const std::string& operation) const
    {
        std::vector<json> found;
        for (const auto& message : sent) {
            if (message.value("operation", "") == operation)
                found.push_back(message);
        }
        return found;
    }
    // The last action of `operation`; fails the test when there is none.
    json last(const std::string& operation) const
    {
        auto found = actions(operation);
        EXPECT_FALSE(found.empty()) << "no " << operation;
        return found.empty() ? json() : found.back();
    }
    // Answers the last action of `operation`.
    void answer(const std::string& operation, std::optional<json> data = std::nullopt,
        std::optional<std::string> error = std::nullopt)
    {
        json result = {{"type", "menu-result"}, {"id", last(operation)["id"]}};
        if (data)
            result["data"] = *data;
        if (error)
            result["error"] = *error;
        state->receive(result);
    }

    static json model(std::string id, std::vector<std::string> capabilities, json extra = json::object())
    {
        json entry = {{"id", id}, {"name", "Model " + id}, {"capabilities", capabilities}, {"size", "1 GB"}};
        entry.update(extra);
        return entry;
    }

    mirel::ManualClock clock;
    ManualScheduler scheduler{clock};
    std::vector<json> sent;
    std::optional<std::string> skipped;
    RecordingUpdateWindow* window = nullptr;
    int windowsMade = 0;
    std::unique_ptr<MenuBarState> state;
};

// The menu bar's peers over `menu`'s state, for a menu that nobody holds,
// opens chat from or quits.
inline MenuBarPeers idleMenuBarPeers(MenuFixture& menu, std::function<void(bool)> visibility = [](bool) {})
{
    return {
        .state = menu.state.get(),
        .scheduler = &menu.scheduler,
        .leftButtonDown = [] { return false; },
        .voiceHold = [](bool) {},
        .openChat = [](const std::optional<std::string>&) {},
        .quit = [] {},
        .visibility = std::move(visibility),
    };
}

} // namespace mirel::notch::testing
