#pragma once
// The widget's controller and model in virtual time: a manual clock, a
// scheduler that runs delayed work as the clock moves, a panel that records
// what is done to it, and every emitted message kept in order.

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/time/clock.h"
#include "native/notch/Controller.h"
#include "native/notch/voice/MicrophoneAccess.h"

namespace mirel::notch::testing {

using nlohmann::json;

class ManualScheduler final : public Scheduler {
public:
    explicit ManualScheduler(mirel::ManualClock& clock) : clock_(clock) {}

    void after(std::chrono::milliseconds delay, std::function<void()> work) override
    {
        tasks_.emplace(std::make_pair(clock_.now() + delay, next_++), std::move(work));
    }

    // Moves the clock by `by`, running each task when its time comes.
    void advance(std::chrono::nanoseconds by)
    {
        auto end = clock_.now() + by;
        while (!tasks_.empty() && tasks_.begin()->first.first <= end) {
            auto task = tasks_.begin();
            auto work = std::move(task->second);
            if (task->first.first > clock_.now())
                clock_.advance(task->first.first - clock_.now());
            tasks_.erase(task);
            work();
        }
        if (end > clock_.now())
            clock_.advance(end - clock_.now());
    }
    std::size_t waiting() const { return tasks_.size(); }

private:
    mirel::ManualClock& clock_;
    std::map<std::pair<mirel::Clock::Steady::time_point, std::uint64_t>, std::function<void()>> tasks_;
    std::uint64_t next_ = 0;
};

class RecordingPanel final : public PanelHost {
public:
    void setAlpha(double value) override { alphaValue = value; }
    double alpha() const override { return alphaValue; }
    void setIgnoresMouseEvents(bool ignore) override
    {
        ignoresMouse = ignore;
        ++ignoreWrites;
    }
    bool ignoresMouseEvents() const override { return ignoresMouse; }
    bool isVisible() const override { return visible; }
    void showInFront() override { visible = true; }
    void putAway() override { visible = false; }
    Rect frame() const override { return frameValue; }
    void setFrame(const Rect& value) override
    {
        frameValue = value;
        ++frameWrites;
    }
    void layoutNow() override {}
    void takeKeyboard() override { ++keyboardTaken; }
    void clearTextFocus() override { ++textFocusCleared; }
    void closeOpenMenus() override { ++openMenusClosed; }
    void endLaunch(const std::string& startupId) override { launchesEnded.push_back(startupId); }
    std::optional<Frontmost> frontmostApplication() const override { return frontmost; }
    bool programIsActive() const override { return active; }
    void activate(ApplicationToken application) override { activated.push_back(application); }
    void returnKeyboardAfterMenu(ApplicationToken application) override { keyboardReturned.push_back(application); }

    double alphaValue = 1;
    bool ignoresMouse = false;
    bool visible = false;
    Rect frameValue{0, 0, 460, 380};
    int frameWrites = 0;
    int ignoreWrites = 0;
    int keyboardTaken = 0;
    int textFocusCleared = 0;
    int openMenusClosed = 0;
    std::vector<std::string> launchesEnded;
    std::optional<Frontmost> frontmost;
    bool active = false;
    std::vector<ApplicationToken> activated;
    std::vector<ApplicationToken> keyboardReturned;
};


class ModelHarness {
public:
    // `voice` gives the voices peers of their own (a microphone, folders);
    // the harness's microphone authorization is used when it names none.
    explicit ModelHarness(VoicePeers voice = {})
    {
        if (!voice.microphone)
            voice.microphone = microphone;
        controller = std::make_unique<Controller>(ControllerPeers{
            .emit = [this](const json& message) { sent.push_back(message); },
            .clock = &clock,
            .scheduler = &scheduler,
            .panel = &panel,
            .screens = [this] { return screens; },
            .pointer =
                [this] {
                    ++pointerReads;
                    return pointer;
                },
            .leftButtonDown = [this] { return leftButton; },
            .accessibilityTrusted = [this] { return accessibility; },
            .showAbout = [this](const std::string& version) { aboutShown.push_back(version); },
            .voice = std::move(voice),
            .frameWanted = [this] { ++framesWanted; },
        });
        controller->launch();
        controller->showMenuWith([this] { ++menusShown; });
    }

    State& state() { return controller->state(); }
    void receive(const json& message) { controller->receive(message); }

    // A configuration with one agent "a1" and an installed chat model.
    static json config(json agents = json::array({{{"id", "a1"}, {"name", "Mirel"}}}))
    {
        return {{"type", "config"}, {"agents", std::move(agents)},
            {"menuModels", json::array({{{"id", "m"}, {"name", "Model"}, {"capabilities", {"chat"}}, {"size", "1 GB"}}})},
            {"globalAccess", {{"screenEnabled", true}}}, {"appVersion", "0.2.0"}};
    }
    void configure(json message = config())
    {
        receive(message);
        receive({{"type", "screen-permission-status"}, {"allowed", true}});
    }

    // Messages of `type` sent so far, taken out of `sent`.
    std::vector<json> take(const std::string& type)
    {
        std::vector<json> found;
        auto keep = std::remove_if(sent.begin(), sent.end(), [&](const json& message) {
            if (message.value("type", "") != type)
                return false;
            found.push_back(message);
            return true;
        });
        sent.erase(keep, sent.end());
        return found;
    }
    // Everything sent but the two-second permission requests, the voice's
    // state reports, which every stop and agent change sends, and the
    // reports of whether the widget is open, which every open and close
    // sends.
    std::vector<json> answers() const
    {
        std::vector<json> found;
        for (const auto& message : sent) {
            auto type = message.value("type", "");
            if (type != "screen-permission-status" && type != "voice-state" && type != "widget-visibility")
                found.push_back(message);
        }
        return found;
    }

    // `count` of the program's frames, 60 a second.
    void runFrames(int count)
    {
        for (int i = 0; i < count; ++i) {
            controller->runFrame();
            scheduler.advance(std::chrono::nanoseconds(1'000'000'000 / 60));
        }
    }

    // Types `text` into the current tab and sends it; the prompt emitted, if any.
    std::optional<json> sendDraft(const std::string& text)
    {
        state().setDraft(text);
        state().send();
        auto prompts = take("prompt");
        if (prompts.empty())
            return std::nullopt;
        return prompts.back();
    }

    mirel::ManualClock clock;
    ManualScheduler scheduler{clock};
    RecordingPanel panel;
    std::vector<ScreenInfo> screens{{.frame = {0, 0, 1440, 900}, .primary = true}};
    Point pointer{100, 100};
    // How often the controller asked where the pointer is: a round trip
    // to the display server in the program.
    int pointerReads = 0;
    bool leftButton = false;
    bool accessibility = true;
    // What the system says of the microphone.
    std::shared_ptr<MicrophoneAccess> microphone = std::make_shared<MicrophoneAccess>();
    // How often the controller asked for a frame.
    int framesWanted = 0;
    // The versions the About panel was shown with.
    std::vector<std::string> aboutShown;
    // How often the menu panel was shown.
    int menusShown = 0;
    std::vector<json> sent;
    std::unique_ptr<Controller> controller;
};

} // namespace mirel::notch::testing
