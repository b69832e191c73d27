#pragma once
// Synthetic input through XTest on its own display connection: pointer
// moves and buttons, wheel steps, shortcuts with their modifier keys held,
// and text of any script. Letters and digits of shortcuts are found in the
// current XKB keymap; characters the keymap lacks are typed by lending
// them spare key codes (codes that carry no symbol), given back when the
// task ends.

#include <map>
#include <memory>
#include <set>

#include "native/notch/computer/ComputerPlatform.h"
#include "native/notch/computer/KeyResolution.h"

typedef struct _XDisplay Display;

namespace mirel::notch {

class X11Poster final : public InputPoster {
public:
    // None without an X display or without XTest.
    static std::unique_ptr<X11Poster> open();
    ~X11Poster() override;
    X11Poster(const X11Poster&) = delete;
    X11Poster& operator=(const X11Poster&) = delete;

    bool available() const override { return true; }
    void move(Point at) override;
    void button(MouseButton button, Point at, bool down, int clicks) override;
    void dragTo(Point at) override;
    void scroll(Point at, std::int32_t vertical, std::int32_t horizontal) override;
    void type(const std::string& text) override;
    void press(const ResolvedKey& key, ModifierFlags flags) override;
    std::optional<ResolvedKey> resolveKey(const std::string& upperName) override;
    void settle() override;

    // The XTEST devices the server reports our input from: the slaves of
    // the master pair this connection posts through. Input from any other
    // device is the user's.
    std::set<int> ownDevices() const;

private:
    explicit X11Poster(Display* display);
    void motion(Point at);
    void key(unsigned keycode, bool down);
    // The key code typing `symbol`, and whether it needs Shift; none when
    // the keymap has no such key on the first two levels.
    std::optional<std::pair<unsigned, bool>> findSymbol(unsigned long symbol) const;
    unsigned lend(unsigned long symbol);

    Display* display_;
    int screen_ = 0;
    // Spare key codes lent to characters, by keysym.
    std::map<unsigned long, unsigned> lent_;
};

} // namespace mirel::notch
