#include <gtest/gtest.h>

#include "native/notch/Gesture.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using Key = RawInput::Key;
using Kind = RawInput::Kind;

constexpr int kRightSuper = 134;
constexpr int kLeftSuper = 133;
constexpr int kShift = 50;
constexpr int kLetterA = 38;
constexpr int kAlt = 64;

// Raw input at given times, through the tracker into the gesture; counts
// the opens.
class Taps {
public:
    Taps() = default;
    explicit Taps(KeysDown keysDown)
        : tracker_(std::move(keysDown))
    {
    }
    void at(std::chrono::milliseconds time, Kind kind, Key key, int code)
    {
        if (auto event = tracker_.feed({kind, key, code}, Uptime(1h + time)); event && gestureFlags(gesture_, *event))
            ++opens;
    }
    void tap(std::chrono::milliseconds down, std::chrono::milliseconds up, Key key = Key::RightSuper,
        int code = kRightSuper)
    {
        at(down, Kind::KeyDown, key, code);
        at(up, Kind::KeyUp, key, code);
    }
    int opens = 0;

private:
    ModifierTracker tracker_;
    CommandGesture gesture_;
};

TEST(DoubleTap, TwoQuickCleanTapsOfTheRightSuperKeyOpen)
{
    Taps taps;
    taps.tap(0ms, 100ms);
    taps.tap(200ms, 390ms); // 0.19 s long, ending 0.29 s after the first
    EXPECT_EQ(taps.opens, 1);
    // The pair is used up: a third tap starts a new pair.
    taps.tap(450ms, 500ms);
    EXPECT_EQ(taps.opens, 1);
}

TEST(DoubleTap, WhatDoesNotOpen)
{
    struct Case {
        const char* name;
        std::function<void(Taps&)> play;
    };
    const std::vector<Case> cases = {
        {"left Super key", [](Taps& t) { t.tap(0ms, 100ms, Key::LeftSuper, kLeftSuper); t.tap(200ms, 300ms, Key::LeftSuper, kLeftSuper); }},
        {"Shift held", [](Taps& t) {
             t.at(0ms, Kind::KeyDown, Key::Shift, kShift);
             t.tap(10ms, 100ms);
             t.tap(200ms, 300ms);
         }},
        {"key typed between", [](Taps& t) {
             t.tap(0ms, 100ms);
             t.at(150ms, Kind::KeyDown, Key::Other, kLetterA);
             t.at(160ms, Kind::KeyUp, Key::Other, kLetterA);
             t.tap(200ms, 300ms);
         }},
        {"click during the second press", [](Taps& t) {
             t.tap(0ms, 100ms);
             t.at(200ms, Kind::KeyDown, Key::RightSuper, kRightSuper);
             t.at(220ms, Kind::ButtonDown, Key::Other, 1);
             t.at(300ms, Kind::KeyUp, Key::RightSuper, kRightSuper);
         }},
        {"second tap too late", [](Taps& t) { t.tap(0ms, 100ms); t.tap(300ms, 460ms); }},
        {"second press too long", [](Taps& t) { t.tap(0ms, 100ms); t.tap(110ms, 520ms); }},
        {"a 0.5 s press between", [](Taps& t) {
             t.tap(0ms, 50ms);
             t.tap(60ms, 560ms); // held 0.5 s: no tap, and the first is gone
             t.tap(600ms, 650ms);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Taps taps;
        c.play(taps);
        EXPECT_EQ(taps.opens, 0);
    }
}

TEST(DoubleTap, ALongPressClearsOnlyThePendingTap)
{
    Taps taps;
    taps.tap(0ms, 50ms);
    taps.tap(60ms, 560ms);
    taps.tap(600ms, 650ms);
    taps.tap(700ms, 750ms);
    EXPECT_EQ(taps.opens, 1);
}

// Alt pressed where we hear it and released where we do not (the desktop's
// switcher had the keyboard): the keyboard's own state decides whether it
// is still held when the right Super key is tapped.
TEST(DoubleTap, AModifierReleasedUnheardIsNotHeldWhenTheKeyboardSaysSo)
{
    struct Case {
        const char* name;
        std::optional<std::bitset<256>> keyboard; // none: the keyboard cannot tell
        bool keyboardAnswers;
        int opens;
    };
    std::bitset<256> altDown;
    altDown.set(kAlt);
    const Case cases[] = {
        {"the keyboard holds nothing", std::bitset<256>(), true, 1},
        {"the keyboard still holds Alt", altDown, true, 0},
        {"the keyboard does not answer", std::nullopt, true, 0},
        {"nobody to ask", std::nullopt, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        KeysDown keysDown;
        if (c.keyboardAnswers) {
            keysDown = [&asked, keyboard = c.keyboard]() -> std::optional<std::bitset<256>> {
                ++asked;
                if (!keyboard)
                    return std::nullopt;
                // The right Super key is down while it is tapped.
                auto down = *keyboard;
                down.set(kRightSuper);
                return down;
            };
        }
        Taps taps(keysDown);
        taps.at(0ms, Kind::KeyDown, Key::Alt, kAlt);
        taps.tap(1000ms, 1100ms);
        taps.tap(1200ms, 1300ms);
        EXPECT_EQ(taps.opens, c.opens);
        if (c.keyboardAnswers) {
            EXPECT_GT(asked, 0);
        }
    }
    // With nothing else thought held the keyboard is not asked at all.
    int asked = 0;
    Taps clean([&asked] {
        ++asked;
        return std::optional<std::bitset<256>>(std::bitset<256>());
    });
    clean.tap(0ms, 100ms);
    clean.tap(200ms, 300ms);
    EXPECT_EQ(clean.opens, 1);
    EXPECT_EQ(asked, 0);
}

// The window system's stamps time the taps, not the moments the program
// reads them: a program left waiting (a busy machine, a stopped process)
// reads a quick double tap late, or with its press and release far apart.
TEST(DoubleTap, IsTimedByTheStampsOfItsKeys)
{
    struct Heard {
        std::uint32_t stamp;
        std::chrono::milliseconds read; // when the program reads the key
    };
    struct Case {
        const char* name;
        std::vector<Heard> keys; // press, release, press, release
        int opens;
    };
    constexpr std::uint32_t kNearTheWrap = 0xFFFFFF00u;
    const Case cases[] = {
        {"all read together long after", {{1000, 9s}, {1080, 9s}, {1200, 9s}, {1280, 9s}}, 1},
        {"each release read a second after its press",
            {{1000, 0ms}, {1080, 1000ms}, {1200, 1001ms}, {1280, 2000ms}}, 1},
        {"across the wrap of the server's clock",
            {{kNearTheWrap + 100, 0ms}, {kNearTheWrap + 180, 80ms}, {kNearTheWrap + 300, 200ms},
                {kNearTheWrap + 380, 280ms}},
            1},
        {"a long press read quickly", {{1000, 0ms}, {1080, 1ms}, {1200, 2ms}, {1700, 3ms}}, 0},
        {"a late second tap read quickly", {{1000, 0ms}, {1080, 1ms}, {1500, 2ms}, {1580, 3ms}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModifierTracker tracker;
        CommandGesture gesture;
        int opens = 0;
        bool down = true;
        for (const Heard& key : c.keys) {
            RawInput input{down ? Kind::KeyDown : Kind::KeyUp, Key::RightSuper, kRightSuper, key.stamp};
            if (auto event = tracker.feed(input, Uptime(1h + key.read)); event && gestureFlags(gesture, *event))
                ++opens;
            down = !down;
        }
        EXPECT_EQ(opens, c.opens);
    }
}

// The keys typed from the second press on are held for the widget only
// while that press may still become the double tap: a clean press of the
// right key alone. The first other key or click ends it for the rest of the
// press, however long the key stays down and whatever follows.
TEST(DoubleTap, TheSecondTapIsUnderwayOnlyWhileItsPressIsClean)
{
    struct Step {
        std::chrono::milliseconds at;
        Kind kind;
        Key key;
        int code;
        bool underway; // after this input
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Step firstTap[] = {
        {0ms, Kind::KeyDown, Key::RightSuper, kRightSuper, false},
        {80ms, Kind::KeyUp, Key::RightSuper, kRightSuper, false},
    };
    const std::vector<Case> cases = {
        {"a clean second press, then its release", {
             {200ms, Kind::KeyDown, Key::RightSuper, kRightSuper, true},
             {260ms, Kind::KeyUp, Key::RightSuper, kRightSuper, false},
         }},
        {"letters typed with the key held", {
             {200ms, Kind::KeyDown, Key::RightSuper, kRightSuper, true},
             {220ms, Kind::KeyDown, Key::Other, kLetterA, false},
             {230ms, Kind::KeyUp, Key::Other, kLetterA, false},
             {240ms, Kind::KeyDown, Key::Other, kLetterA + 1, false},
             {250ms, Kind::KeyDown, Key::Other, kLetterA + 2, false},
             {300ms, Kind::KeyUp, Key::RightSuper, kRightSuper, false},
         }},
        {"a click with the key held", {
             {200ms, Kind::KeyDown, Key::RightSuper, kRightSuper, true},
             {220ms, Kind::ButtonDown, Key::Other, 1, false},
         }},
        {"Shift with the key held", {
             {200ms, Kind::KeyDown, Key::RightSuper, kRightSuper, true},
             {220ms, Kind::KeyDown, Key::Shift, kShift, false},
             {230ms, Kind::KeyUp, Key::Shift, kShift, false},
         }},
        {"a second press too late", {
             {500ms, Kind::KeyDown, Key::RightSuper, kRightSuper, false},
         }},
        {"a key typed between the taps", {
             {120ms, Kind::KeyDown, Key::Other, kLetterA, false},
             {200ms, Kind::KeyDown, Key::RightSuper, kRightSuper, false},
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModifierTracker tracker;
        CommandGesture gesture;
        std::vector<Step> steps(std::begin(firstTap), std::end(firstTap));
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        for (const Step& step : steps) {
            SCOPED_TRACE(step.at.count());
            if (auto event = tracker.feed({step.kind, step.key, step.code}, Uptime(1h + step.at)))
                (void)gestureFlags(gesture, *event);
            EXPECT_EQ(secondTapUnderway(gesture, tracker.count()), step.underway);
        }
    }
}

TEST(ModifierTracker, ModifierPressesAreNotActivity)
{
    ModifierTracker tracker;
    auto t = Uptime(1h);
    EXPECT_FALSE(tracker.feed({Kind::KeyDown, Key::Other, kLetterA}, t));
    EXPECT_FALSE(tracker.feed({Kind::ButtonDown, Key::Other, 4}, t));
    auto shift = tracker.feed({Kind::KeyDown, Key::Shift, kShift}, t);
    ASSERT_TRUE(shift);
    EXPECT_EQ(shift->count, 2);
    EXPECT_TRUE(shift->other);
    auto right = tracker.feed({Kind::KeyDown, Key::RightSuper, kRightSuper}, t);
    EXPECT_TRUE(right->right);
    EXPECT_TRUE(right->other);
    EXPECT_EQ(right->count, 2);
    auto released = tracker.feed({Kind::KeyUp, Key::Shift, kShift}, t);
    EXPECT_FALSE(released->other);
    EXPECT_TRUE(released->right);
}

} // namespace
} // namespace mirel::notch
