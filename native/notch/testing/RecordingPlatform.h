#pragma once
// The computer-use driver's desktop for tests: a poster that writes every
// event it is asked for as a line (and, like the X server, shows it to the
// input watch as synthetic), a display, applications and an alert that
// the test changes and answers at will.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "native/notch/computer/ComputerPlatform.h"
#include "native/notch/computer/KeyResolution.h"

namespace mirel::notch::testing {

class RecordingMonitor final : public InputMonitor {
public:
    std::shared_ptr<void> watch(Handler handler) override
    {
        auto id = next_++;
        handlers_[id] = std::move(handler);
        // The handle holds a null pointer and is used only for its deleter: dropping its last copy
        // erases this handler, so the monitor must outlive every handle it gave out.
        return std::shared_ptr<void>(nullptr, [this, id](void*) { handlers_.erase(id); });
    }
    void deliver(const UserInput& input)
    {
        // Iterates over a copy, so a handler that drops its own handle while being called does not
        // break the loop.
        auto handlers = handlers_;
        for (auto& [id, handler] : handlers)
            handler(input);
    }
    std::size_t watching() const { return handlers_.size(); }

private:
    std::map<int, Handler> handlers_;
    int next_ = 0;
};

class RecordingPoster final : public InputPoster, public KeyboardLayout {
public:
    explicit RecordingPoster(RecordingMonitor& monitor) : monitor_(monitor) {}

    // Tests set `xtest` to false to make the poster report itself unavailable.
    bool available() const override { return xtest; }
    void move(Point at) override { post("move " + point(at), UserInput::Kind::MouseDown, false); }
    void button(MouseButton button, Point at, bool down, int clicks) override
    {
        // Indexed by `int(button)`, so these names follow MouseButton's numeric values.
        static const char* names[] = {"left", "right", "middle"};
        post(std::string(names[int(button)]) + (down ? " down " : " up ") + point(at) + " x" + std::to_string(clicks),
            UserInput::Kind::MouseDown, down);
    }
    void dragTo(Point at) override { post("drag " + point(at), UserInput::Kind::MouseDown, false); }
    void scroll(Point at, std::int32_t vertical, std::int32_t horizontal) override
    {
        post("scroll " + point(at) + " " + std::to_string(vertical) + " " + std::to_string(horizontal),
            UserInput::Kind::Scroll, true);
    }
    void type(const std::string& text) override { post("type " + text, UserInput::Kind::KeyDown, true); }
    void press(const ResolvedKey& key, ModifierFlags flags) override
    {
        char line[64];
        // `%#x` prints code 38 with no flags as "press code 0x26 flags 0": zero is printed without
        // a prefix.
        if (key.kind == ResolvedKey::Kind::KeyCode)
            std::snprintf(line, sizeof line, "press code %#x flags %#x", key.value, flags);
        else
            std::snprintf(line, sizeof line, "press named %u flags %#x", key.value, flags);
        post(line, UserInput::Kind::KeyDown, true);
    }
    std::optional<ResolvedKey> resolveKey(const std::string& upperName) override
    {
        // Passes this object as the layout, so keys that tests remove from `letters` can no longer
        // be resolved.
        return notch::resolveKey(upperName, this);
    }
    void settle() override { ++settled; }

    // A US keyboard's letters, codes 38 onwards; tests take keys away.
    std::vector<std::uint32_t> keyCodes() const override
    {
        std::vector<std::uint32_t> codes;
        for (const auto& [code, letter] : letters)
            codes.push_back(code);
        return codes;
    }
    std::string translate(std::uint32_t code, bool shift) const override
    {
        std::string letter = letters.at(code);
        // Shift upper-cases the letter by its offset from 'a': code 40 gives "c", or "C" with
        // shift. `at` throws on a code that is not in `letters`.
        return shift ? std::string(1, char(letter[0] - 'a' + 'A')) : letter;
    }

    std::vector<std::string> events;
    bool xtest = true;
    int settled = 0;
    // Fills codes 38 through 63 with a through z.
    std::map<std::uint32_t, std::string> letters = [] {
        std::map<std::uint32_t, std::string> keys;
        for (char c = 'a'; c <= 'z'; ++c)
            keys[38 + std::uint32_t(c - 'a')] = std::string(1, c);
        return keys;
    }();

private:
    static std::string point(Point at)
    {
        char text[64];
        std::snprintf(text, sizeof text, "(%g, %g)", at.x, at.y);
        return text;
    }
    // The X server shows our own presses to every input watch, marked as
    // coming from its XTEST device.
    void post(std::string line, UserInput::Kind kind, bool seen)
    {
        events.push_back(std::move(line));
        if (seen)
            monitor_.deliver({.kind = kind, .synthetic = true});
    }
    RecordingMonitor& monitor_;
};

class FixedDisplay final : public DisplaySource {
public:
    std::optional<MainDisplay> mainDisplay() override { return display; }
    // Tests may reset this to nullopt to report that there is no main display.
    std::optional<MainDisplay> display = MainDisplay{.id = 7, .bounds = {100, 50, 1600, 1000}};
};

class RecordingApplications final : public ApplicationSwitcher {
public:
    std::optional<Application> frontmost() override { return front; }
    void activate(const Application& application) override { activated.push_back(application.pid); }
    std::optional<Application> front = Application{.pid = 321, .window = 0x400001};
    std::vector<pid_t> activated;
};

class ScriptedAlert final : public ConfirmationAlert {
public:
    void show(const AlertContent& content, std::function<void(bool)> done) override
    {
        shown.push_back(content);
        // A second `show` replaces the pending callback, and the earlier one is never called.
        done_ = std::move(done);
    }
    void abort() override { answer(false); }
    bool open() const { return bool(done_); }
    void answer(bool confirmed)
    {
        // Moves the callback out and clears it before calling it, so a second answer does nothing.
        // It also lets `done` show a new alert without that alert's callback being wiped.
        if (auto done = std::move(done_)) {
            done_ = nullptr;
            done(confirmed);
        }
    }
    std::vector<AlertContent> shown;

private:
    std::function<void(bool)> done_;
};

} // namespace mirel::notch::testing
