/*
 * Runs each press as a numbered generation. pressed() schedules a hold check tagged with a fresh
 * number. holdTimerFired() starts a voice hold only for the current number and only while the left
 * button is still down. released() goes through finish(), which ends the hold or opens the menu,
 * then sets the number back to zero.
 */
#include "native/notch/menu/view/status/StatusPress.h"

namespace mirel::notch {

StatusPress::StatusPress(StatusPressPeers peers)
    : peers_(std::move(peers))
    , self_(std::make_shared<StatusPress*>(this))
{
}

// Clearing the shared pointee makes a scheduled callback that outlives this object find null and
// skip the call.
StatusPress::~StatusPress()
{
    *self_ = nullptr;
}

void StatusPress::pressed()
{
    holdTriggered_ = false;
    // The counter is pre-incremented from zero, so the first press gets 1 and zero stays free to
    // mean that no press is in progress.
    const std::uint64_t generation = ++nextGeneration_;
    timerGeneration_ = generation;
    std::weak_ptr<StatusPress*> weak = self_;
    peers_.scheduler->after(kHoldDelay, [weak, generation] {
        if (auto self = weak.lock(); self && *self)
            (*self)->holdTimerFired(generation);
    });
}

void StatusPress::holdTimerFired(std::uint64_t generation)
{
    if (generation != timerGeneration_)
        return;
    // A timer that fires after the button went up turns nothing into a hold.
    if (!peers_.leftButtonDown || !peers_.leftButtonDown())
        return;
    holdTriggered_ = true;
    if (peers_.voiceHold)
        peers_.voiceHold(true);
}

void StatusPress::released(bool onButton)
{
    finish(onButton);
}

void StatusPress::finish(bool showMenu)
{
    if (timerGeneration_ == 0)
        return; // no press in progress: the second report of one release
    timerGeneration_ = 0;
    if (holdTriggered_) {
        holdTriggered_ = false;
        if (peers_.voiceHold)
            peers_.voiceHold(false);
        return;
    }
    if (showMenu && peers_.showMenu)
        peers_.showMenu();
}

} // namespace mirel::notch
