#pragma once
// The spine of mirel-notch: it makes the widget model and the parts that
// each own one job, wires them together, and hands each inbound message to
// its handler (InboundRoutes.h: each part adds the types it handles, the
// controller the configuration's, the reviews' and a second start's, whose
// handlers are in Inbound.cpp). It keeps the window's own flow: opening and
// closing the widget, and the right Super key's double tap.
//
// The parts: `ChatReplies` (what the desktop tells the tabs of their
// prompts), `KeyboardHandOver` (the window the keyboard goes back to),
// `PanelPlacement` (where the panel stands and the surface's size),
// `WidgetFrames` (what each frame does, with `HoverTracking`, the pointer
// over the surface, and whether the next one is needed), `PermissionPoll`
// (screen and microphone permissions on timers of their own),
// `VoiceCoordination` (the two voices and push-to-talk), `WidgetMenu` (the
// menu's state), `ScreenCapture` (the user's screen context and the agent's
// screenshots) and `ComputerUse` (the computer-use driver and its task).
// Each is handed what it needs and no more: the model, the writer, the
// scheduler, the panel, the window as `WidgetWindow` reaches it, and the
// `ScreenArbiter` that says who has the screen, which the capture and the
// computer task share instead of reading each other.
// The parent's end is heard outside, by the program's `mirel::ParentWatch`.
//
// Plain C++ on the GUI thread. Everything it needs of the platform comes
// through `ControllerPeers`, so tests drive it in virtual time.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/time/clock.h"
#include "native/notch/ChatReplies.h"
#include "native/notch/ComputerUse.h"
#include "native/notch/Emit.h"
#include "native/notch/Geometry.h"
#include "native/notch/Gesture.h"
#include "native/notch/InboundRoutes.h"
#include "native/notch/KeyboardHandOver.h"
#include "native/notch/PanelHost.h"
#include "native/notch/PanelPlacement.h"
#include "native/notch/PermissionPoll.h"
#include "native/notch/Scheduler.h"
#include "native/notch/ScreenArbiter.h"
#include "native/notch/ScreenCapture.h"
#include "native/notch/State.h"
#include "native/notch/ThreadCheck.h"
#include "native/notch/VoiceCoordination.h"
#include "native/notch/WidgetFrames.h"
#include "native/notch/WidgetMenu.h"
#include "native/notch/WidgetWindow.h"
#include "native/notch/computer/ComputerDriver.h"
#include "native/notch/menu/MenuBarState.h"
#include "native/notch/voice/Voice.h"

namespace mirel::notch {

struct ControllerPeers {
    Emit emit;
    const mirel::Clock* clock = nullptr;
    Scheduler* scheduler = nullptr;
    PanelHost* panel = nullptr;
    std::function<std::vector<ScreenInfo>()> screens;
    std::function<Point()> pointer;
    std::function<bool()> leftButtonDown;
    // The keys the keyboard holds down now, for the double tap: a key
    // released where we could not hear it is not held.
    KeysDown keysDown;
    std::function<bool()> accessibilityTrusted;
    // Shows the About panel with the program's version.
    std::function<void(const std::string& version)> showAbout;
    // The desktop as the computer-use driver reaches it; empty in tests of
    // the rest, where computer use is then not possible.
    ComputerPlatform computer;
    // The voice objects' stores, folders and main-thread hand-over; its
    // writer, scheduler and accessibility check are the controller's own
    // when left empty.
    VoicePeers voice;
    // The menu state's own peers; its sender and scheduler default to the above.
    MenuPeers menu;
    // Asks for a frame soon (the model changed, a message came, the pointer
    // moved over the open widget); empty where frames come anyway.
    std::function<void()> frameWanted;
};

class Controller {
public:
    explicit Controller(ControllerPeers peers);
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // The launch: the first placement, the menu model, the permission polls.
    void launch();

    // One inbound message, handed to its type's handler.
    void receive(const nlohmann::json& message);
    // The types of inbound message it takes.
    std::vector<std::string> inboundTypes() const { return routes_.types(); }
    // The work of each frame (at most 60 times a second).
    void runFrame();
    // Whether the next frame has work even if nothing asks for it
    // (`WidgetFrames::needed`).
    bool needsFrames() const { return frames_.needed(); }
    // The pointer's motion is told (`pointerMoved`) from now on.
    void followPointerMotion() { frames_.followPointerMotion(); }
    void pointerMoved() { frames_.pointerMoved(); }
    // The pointer came into one of the program's windows or left the last
    // (`HoverTracking::pointerOverWindows`); its motion over them comes
    // as `pointerMoved`.
    void pointerOverWindows(bool over) { frames_.pointerOverWindows(over); }
    // Raw key and button input of the whole desktop, for the double tap.
    void rawInput(const RawInput& input);
    // Whether the right Super key is down for what may be the double tap's
    // second tap, while the widget can open: what is typed from now on may
    // be the widget's. False from the first other key or click on.
    bool secondTapUnderway() const
    {
        return notch::secondTapUnderway(gesture_, modifiers_.count()) && widgetEnabled() && screen_.userHolds();
    }
    // What the double tap does, also the desktop's global shortcut.
    void openByShortcut();

    // Places the panel again, as the screens are now.
    void position();
    // The widget view reports the height its content wants.
    void resize(Size size);
    void open(bool focus);
    // The user brings the keyboard back to the open widget (a click on
    // it) from another window (`KeyboardHandOver::keyboardComesBack`).
    void keyboardComesBack();
    void close(bool preservingVoice, bool endConversation);
    void setExternalWindow(bool open);
    void openFromMenu(const std::optional<std::string>& agentId);
    void voiceHold(bool pressed) { voiceCoordination_.hold(pressed); }
    // The application menu's items (the status item's context menu).
    void showAboutMirel() { menu_.showAbout(); }
    void openFromApplicationMenu();
    // "Quit Mirel": asks the desktop to end; its end closes our input.
    void quitMirel() { menu_.quit(); }
    void stopVoice();
    void stopComputer() { computer_.stop(); }
    // Escape in one of the program's windows; true when a computer-use
    // task took it (and ended).
    bool computerEscape() { return computer_.escapePressed(); }
    // The menu-bar menu opened (true) or closed (false).
    void menuVisibility(bool shown);
    // The menu panel closed with nothing chosen in it: the keyboard goes
    // back to the window the user was in before the menu.
    void menuClosedWithNothingChosen();
    // The panel's own context menu opened or closed: the hover work pauses
    // while it is up, and the widget stays open.
    void contextMenuShown(bool shown);
    // How the menu panel is shown, as a click on the status item shows it:
    // what "open-widget" opens where no chat model is installed.
    void showMenuWith(std::function<void()> showMenu) { showMenu_ = std::move(showMenu); }

    bool widgetEnabled() const { return menu_.widgetEnabled(); }

    State& state() { return *state_; }
    const State& state() const { return *state_; }
    Voice& voice() { return voice_; }
    const MenuBarState* menuBar() const { return menu_.menuBar(); }
    MenuBarState* menuBar() { return menu_.menuBar(); }
    // Who has the screen, and which task has it booked.
    const ScreenArbiter& screen() const { return screen_; }

private:
    // A change of the modifier keys, for the double tap.
    void flags(const ModifierEvent& event);
    // The number of the display the pointer is on.
    int pointerDisplay() const;
    // Adds the controller's inbound handlers, one per type (Inbound.cpp), and
    // has each part add its own.
    void addRoutes();
    void agentReview(const nlohmann::json& message);
    void agentReviewDismiss(const nlohmann::json& message);
    void agentReviewError(const nlohmann::json& message);
    void openWidget(const nlohmann::json& message);
    // Opens what "open-widget" asked for, the desktop's models being known:
    // the chat, else the menu, whose home shows the way to a model.
    void openAsAsked(const std::optional<std::string>& startupId);
    void config(const nlohmann::json& message);
    // Tells the desktop whether the widget is open now, when that changed:
    // a widget that ends is followed by one that comes back as it was.
    void reportOpen();
    // The window as the parts reach it.
    WidgetWindow window();

    ControllerPeers peers_;
    ThreadCheck thread_;
    InboundRoutes routes_;
    VoiceSystem voices_;
    Voice& voice_;
    std::unique_ptr<State> state_;
    ScreenArbiter screen_;
    WidgetMenu menu_;
    PanelPlacement placement_;
    PermissionPoll permissions_;
    VoiceCoordination voiceCoordination_;
    ScreenCapture capture_;
    ChatReplies replies_;
    WidgetFrames frames_;
    CommandGesture gesture_;
    ModifierTracker modifiers_;
    KeyboardHandOver keyboard_;
    bool reportedOpen_ = false;
    std::function<void()> showMenu_;
    // An "open-widget" that came while Mirel starts, before a configuration
    // told the models (the start's own, or a second start's), with the
    // launch it ends: the configuration that tells them opens it.
    struct AskedToOpen {
        std::optional<std::string> startupId;
    };
    std::optional<AskedToOpen> askedToOpen_;
    // Last, so that its driver ends first, while everything it writes through stands.
    ComputerUse computer_;
};

} // namespace mirel::notch
