#pragma once
// The press and hold of the status button, as a state machine over an
// injected scheduler: idle → pressed (the 0.5 s hold timer runs) → on a
// release before it fires, idle and the menu opens; when it fires with the
// button still down, holding (a voice hold starts) → on release, idle and
// the hold ends, without the menu. A release seen twice acts once.
//
// Only the status button has a press and a release: the tray protocol
// reports a finished click only, so a tray icon never starts a hold.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "native/notch/Scheduler.h"

namespace mirel::notch {

struct StatusPressPeers {
    Scheduler* scheduler = nullptr;
    // Whether the left mouse button is down now, as the system sees it.
    std::function<bool()> leftButtonDown;
    std::function<void(bool)> voiceHold;
    std::function<void()> showMenu;
};

class StatusPress {
public:
    static constexpr std::chrono::milliseconds kHoldDelay{500};

    explicit StatusPress(StatusPressPeers peers);
    ~StatusPress();
    StatusPress(const StatusPress&) = delete;
    StatusPress& operator=(const StatusPress&) = delete;

    // The left button went down on the status button.
    void pressed();
    // The left button came up: on the button, the menu may open; anywhere
    // else (the pointer left while held), it never does.
    void released(bool onButton = true);

    bool inProgress() const { return timerGeneration_ != 0; }
    bool holding() const { return holdTriggered_; }

private:
    void finish(bool showMenu);
    void holdTimerFired(std::uint64_t generation);

    StatusPressPeers peers_;
    std::shared_ptr<StatusPress*> self_;
    // Zero while no hold timer runs; a fired timer whose generation is not
    // the current one belongs to an earlier press and does nothing.
    std::uint64_t timerGeneration_ = 0;
    std::uint64_t nextGeneration_ = 0;
    bool holdTriggered_ = false;
};

} // namespace mirel::notch
