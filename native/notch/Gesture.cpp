/*
 * ModifierTracker counts activity and tracks held modifier codes, turning raw input into
 * ModifierEvents timed on a StampLine. gestureFlags then runs the tap state machine in
 * CommandGesture over those events. Two clean taps of the right key, close together, report the
 * gesture once and reset it.
 */
#include "native/notch/Gesture.h"

#include <algorithm>

namespace mirel::notch {

namespace {

constexpr auto kLongestTap = std::chrono::milliseconds(400);
constexpr auto kLongestGap = std::chrono::milliseconds(350);

} // namespace

bool gestureFlags(CommandGesture& gesture, const ModifierEvent& event)
{
    // Another modifier spoils the current press and any pending first tap.
    if (event.other) {
        gesture.valid = false;
        gesture.lastTap.reset();
    }
    if (event.right) {
        if (!gesture.wasDown) {
            if (event.count != gesture.lastActivity)
                gesture.lastTap.reset(); // something was typed or clicked since the last tap
            gesture.downAt = event.now;
            gesture.valid = !event.other;
            gesture.activity = event.count;
        }
        gesture.wasDown = true;
        return false;
    }
    if (gesture.wasDown) {
        bool tap = gesture.valid && gesture.downAt && event.now - *gesture.downAt < kLongestTap
            && event.count == gesture.activity;
        if (tap) {
            // lastTap holds the first tap's release, so the gap is measured from release to
            // release.
            if (gesture.lastTap && event.now - *gesture.lastTap < kLongestGap) {
                gesture.lastTap.reset();
                gesture.wasDown = false;
                gesture.downAt.reset();
                return true;
            }
            gesture.lastTap = event.now;
            gesture.lastActivity = event.count;
        } else {
            // A long or spoiled press leaves no first tap to pair with.
            gesture.lastTap.reset();
        }
        gesture.downAt.reset();
    }
    gesture.wasDown = false;
    return false;
}

// From last 0xFFFFFFF0 to stamp 0x10 the unsigned difference is 0x20, which is 32 ms; from 100 to
// 95 it reads as -5 ms. The first stamp is the line's origin.
Uptime StampLine::at(std::uint32_t stamp)
{
    // The difference read as a signed 32-bit span: right across the wrap,
    // and a stamp a little older than the last stays a little earlier.
    if (last_)
        sinceFirst_ += std::chrono::milliseconds(static_cast<std::int32_t>(stamp - *last_));
    last_ = stamp;
    return Uptime(sinceFirst_);
}

bool secondTapUnderway(const CommandGesture& gesture, std::int64_t count)
{
    return gesture.wasDown && gesture.valid && gesture.lastTap && gesture.downAt
        && *gesture.downAt - *gesture.lastTap < kLongestGap && count == gesture.activity;
}

std::optional<ModifierEvent> ModifierTracker::feed(const RawInput& input, Uptime now)
{
    using Key = RawInput::Key;
    // A stamped input is timed by its stamp alone; now is used only when there is no stamp.
    if (input.stamp)
        now = stamps_.at(*input.stamp);
    if (input.kind == RawInput::Kind::ButtonDown) {
        ++count_;
        return std::nullopt;
    }
    // A non-modifier key counts as activity on its press only.
    if (input.key == Key::Other) {
        if (input.kind == RawInput::Kind::KeyDown)
            ++count_;
        return std::nullopt;
    }
    if (input.kind == RawInput::Kind::KeyDown)
        held_[input.code] = input.key;
    else
        held_.erase(input.code);
    forgetReleased(input.code);

    ModifierEvent event{.now = now, .count = count_};
    for (const auto& [code, key] : held_) {
        if (key == Key::RightSuper)
            event.right = true;
        else if (key == Key::Shift || key == Key::Control || key == Key::Alt || key == Key::LeftSuper)
            event.other = true;
    }
    return event;
}

void ModifierTracker::forgetReleased(int code)
{
    bool others = std::any_of(held_.begin(), held_.end(), [code](const auto& held) { return held.first != code; });
    // The keyboard is asked only when some key other than this one is thought held, and only if a
    // query was given.
    if (!others || !keysDown_)
        return;
    auto down = keysDown_();
    if (!down)
        return;
    // The key of this event is left as the event says: the keyboard may
    // already have let go of a key pressed a moment ago.
    std::erase_if(held_, [&](const auto& held) {
        const int other = held.first;
        // Codes outside the bitset are dropped, as are keys the keyboard no longer holds.
        bool known = other >= 0 && other < int(down->size());
        return other != code && (!known || !down->test(std::size_t(other)));
    });
}

} // namespace mirel::notch
