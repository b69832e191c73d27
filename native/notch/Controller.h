#pragma once
// The spine of mirel-notch: it owns the widget model, the voice, the menu
// model and the computer-use driver; handles every inbound message (the
// table of InboundDispatch.h routes each type to its handler, Inbound.cpp);
// runs the 60 Hz tick (permission requests, placement, hover, the parent
// watch); opens and closes the widget; holds a screen-context prompt until
// its screenshot arrives; and turns the right Super key's double tap into
// an open.
//
// Plain C++ on the GUI thread. Everything it needs of the platform comes
// through `ControllerPeers`, so tests drive it in virtual time.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/time/clock.h"
#include "native/notch/Emit.h"
#include "native/notch/Geometry.h"
#include "native/notch/Gesture.h"
#include "native/notch/InboundDispatch.h"
#include "native/notch/PanelHost.h"
#include "native/notch/Scheduler.h"
#include "native/notch/State.h"
#include "native/notch/ThreadCheck.h"
#include "native/notch/computer/ComputerDriver.h"
#include "native/notch/voice/Voice.h"
#include "native/notch/menu/MenuBarState.h"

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
};

class Controller {
public:
    explicit Controller(ControllerPeers peers);
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // The launch: the first placement, the menu model.
    void launch();

    // One inbound message, handed to its type's handler.
    void receive(const nlohmann::json& message);
    // The 60 Hz work.
    void tick();
    // Raw key and button input of the whole desktop, for the double tap.
    void rawInput(const RawInput& input);
    void flags(const ModifierEvent& event);
    // What the double tap does, also the desktop's global shortcut.
    void openByShortcut();
    // Whether the visible widget surface holds a point of the desktop.
    bool containsSurface(Point point) const;

    void position();
    // The widget view reports the height its content wants.
    void resize(Size size);
    void open(bool focus);
    // The user brings the keyboard back to the open widget (a click on
    // it) from another window: that window, the one they were last in,
    // is where closing hands the keyboard back, not the one the widget
    // opened over.
    void keyboardComesBack();
    void close(bool preservingVoice, bool endConversation);
    void setExternalWindow(bool open);
    void openFromMenu(const std::optional<std::string>& agentId);
    void voiceHold(bool pressed);
    void openWithScreenContext();
    // The application menu's items (the status item's context menu).
    void showAboutMirel();
    void openFromApplicationMenu();
    // "Quit Mirel": asks the desktop to end; its end closes our input.
    void quitMirel();
    void stopVoice();
    void stopComputer();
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
    void contextMenuShown(bool shown) { contextMenuOpen_ = shown; }

    bool widgetEnabled() const;

    State& state() { return *state_; }
    const State& state() const { return *state_; }
    Voice& voice() { return voice_; }
    Voice& previewVoice() { return previewVoice_; }
    VoiceSystem& voices() { return voices_; }
    const MenuBarState* menuBar() const { return menuBar_.get(); }
    MenuBarState* menuBar() { return menuBar_.get(); }
    const std::optional<std::string>& computerRequest() const { return computerRequest_; }
    const std::optional<std::string>& captureRequest() const { return captureRequest_; }
    const std::optional<nlohmann::json>& capturePrompt() const { return capturePrompt_; }
    const std::optional<nlohmann::json>& captureAfterRetraction() const { return captureAfterRetraction_; }
    bool externalWindowOpen() const { return externalWindowOpen_; }
    bool contextMenuOpen() const { return contextMenuOpen_; }
    double preferredWidth() const { return preferredWidth_; }
    Size targetSize() const { return targetSize_; }
    const std::optional<ApplicationToken>& oldApp() const { return oldApp_; }

private:
    // Remembers the frontmost application in `oldApp_`, unless it is this
    // program; none when there is no frontmost application.
    void rememberFrontmost();
    // The inbound messages' handlers, one per type (Inbound.cpp); the
    // dispatch table names them.
    friend std::span<const InboundRoute> inboundRoutes();
    void screenToolHide(const nlohmann::json& message);
    void screenToolShow(const nlohmann::json& message);
    void agentReview(const nlohmann::json& message);
    void agentReviewDismiss(const nlohmann::json& message);
    void agentReviewError(const nlohmann::json& message);
    void computerNative(const nlohmann::json& message);
    void screenPermissionStatus(const nlohmann::json& message);
    void screenCaptureResult(const nlohmann::json& message);
    void openWidget(const nlohmann::json& message);
    void voiceResult(const nlohmann::json& message);
    void voiceCommand(const nlohmann::json& message);
    void resetChat(const nlohmann::json& message);
    void contextUsage(const nlohmann::json& message);
    void menuResult(const nlohmann::json& message);
    void config(const nlohmann::json& message);
    void media(const nlohmann::json& message);
    void progress(const nlohmann::json& message);
    void reply(const nlohmann::json& message);
    void restore(const nlohmann::json& message);

    // The "prompt" a message carries, its agent dropped when the last
    // configuration has none of that id.
    std::optional<SentPrompt> knownPrompt(const nlohmann::json& message) const;
    // Tells the desktop whether the widget is open now, when that changed:
    // a widget that ends is followed by one that comes back as it was.
    void reportOpen();

    // Ends the wait of a held prompt's tab with `error` and gives the tab its
    // text back, so the user can send it again.
    void failHeldPrompt(const nlohmann::json& prompt, const std::string& tabId, const std::string& error);
    void applyFrame();
    void hover();
    void pollHeldVoice(std::optional<std::string> tab, std::string draft, std::uint64_t hold);
    int pointerDisplay() const;
    // Work on the main thread later, dropped once the controller is gone.
    void later(std::chrono::milliseconds delay, std::function<void(Controller&)> work);

    ControllerPeers peers_;
    ThreadCheck thread_;
    std::shared_ptr<Controller*> self_;
    VoiceSystem voices_;
    Voice& voice_;
    Voice& previewVoice_;
    std::unique_ptr<State> state_;
    std::optional<std::string> computerRequest_;
    std::unique_ptr<MenuBarState> menuBar_;
    CommandGesture gesture_;
    ModifierTracker modifiers_;
    std::optional<ApplicationToken> oldApp_;
    bool contextMenuOpen_ = false;
    bool externalWindowOpen_ = false;
    std::optional<nlohmann::json> capturePrompt_;
    std::optional<std::string> captureRequest_;
    std::optional<nlohmann::json> captureAfterRetraction_;
    std::optional<mirel::Clock::Steady::time_point> screenPermissionChecked_;
    Size contentSize_{460, 160};
    Size targetSize_{250, 34};
    double preferredWidth_ = 372;
    bool hasPositionedPanel_ = false;
    // The frame of the screen the panel was last placed on.
    std::optional<Rect> placedOn_;
    bool reportedOpen_ = false;
    bool holdingVoice_ = false;
    std::optional<std::string> heldVoiceTab_;
    std::string heldVoiceDraft_;
    std::uint64_t holdGeneration_ = 0;
    // Last, so that it ends first, while everything it writes through stands.
    ComputerDriver computer_;
};

} // namespace mirel::notch
