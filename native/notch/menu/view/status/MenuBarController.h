#pragma once
// Everything around the menu panel apart from drawing: the press and hold
// of the status item, the work while the panel is open (permissions or a
// model's status every 2 s), the closing steps (the edited agent flushed,
// the widget told), and the actions that must wait until the panel is gone
// (opening the chat, quitting, a web page, a permission prompt, a sign-in).
//
// Plain C++ on the GUI thread; the panel, the timer and the main loop come
// through peers, so tests run it in virtual time without a display.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "native/notch/Scheduler.h"
#include "native/notch/menu/MenuBarState.h"
#include "native/notch/menu/view/status/StatusPress.h"

namespace mirel::notch {

// The panel as `MenuBarController` drives it. Its hiding, by any cause (an
// outside click, Escape, `dismiss`), must call `menuDidClose`, and its
// showing `menuWillOpen`.
class MenuPanelHost {
public:
    virtual ~MenuPanelHost() = default;
    virtual void popUp() = 0;
    virtual void dismiss() = 0;
    virtual bool isShown() const = 0;
    // Light or dark, read again from the system.
    virtual void applyAppearance() = 0;
};

// A repeating timer that can be stopped, so a closed menu has none pending.
class RepeatingTimer {
public:
    virtual ~RepeatingTimer() = default;
    virtual void start(std::chrono::milliseconds interval, std::function<void()> work) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// What the program gives the menu, whoever holds it: the menu's state, the
// clock, the pointer's button and the widget's operations.
struct MenuBarPeers {
    MenuBarState* state = nullptr;
    Scheduler* scheduler = nullptr;
    std::function<bool()> leftButtonDown;
    // The four operations of the widget.
    std::function<void(bool)> voiceHold;
    std::function<void(const std::optional<std::string>&)> openChat;
    std::function<void()> quit;
    std::function<void(bool)> visibility;
    // Told after `visibility(false)` when the panel closed with nothing
    // chosen in it (Escape, a click outside it, the status item again):
    // no action of the panel's follows to take the keyboard.
    std::function<void()> closedWithNothingChosen;
};

struct MenuControllerPeers {
    MenuBarPeers menuBar;
    RepeatingTimer* refreshTimer = nullptr;
    // Opens a web address with the system's handler.
    std::function<void(const std::string&)> openURL;
    // Runs work on the main loop once the events now being handled are done.
    std::function<void(std::function<void()>)> post;
};

class MenuBarController {
public:
    static constexpr std::chrono::milliseconds kRefreshInterval{2000};

    explicit MenuBarController(MenuControllerPeers peers);
    ~MenuBarController();
    MenuBarController(const MenuBarController&) = delete;
    MenuBarController& operator=(const MenuBarController&) = delete;

    void attach(MenuPanelHost* panel) { panel_ = panel; }

    StatusPress& press() { return press_; }
    // A finished click (the tray icon): opens the panel.
    void activate();
    void showMenu();

    void menuWillOpen();
    void menuDidClose();
    // Closes the panel and runs `action` once it is gone.
    void performAfterClosing(std::function<void()> action);

    // The panel's operations, each closing the panel first; they hold the
    // controller weakly and do nothing once it is gone.
    std::function<void(const std::optional<std::string>&)> openChatAction();
    std::function<void()> quitAction();
    std::function<void(const std::string&)> openURLAction();

    bool isOpen() const { return open_; }

private:
    void refresh();

    MenuControllerPeers peers_;
    std::shared_ptr<MenuBarController*> self_;
    StatusPress press_;
    MenuPanelHost* panel_ = nullptr;
    bool open_ = false;
    // An action of the panel runs once it has closed.
    bool actionFollows_ = false;
};

} // namespace mirel::notch
