#include "native/notch/platform/x11/computer/X11Poster.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unicode/unistr.h>

#include "native/notch/platform/x11/computer/X11KeySymbols.h"

namespace mirel::notch {

namespace {

// Pixels per wheel step: what toolkits scroll for one notch of a wheel.
constexpr int kPixelsPerWheelStep = 50;

unsigned long symbolFor(char32_t character)
{
    if (character == '\n' || character == '\r')
        return XK_Return;
    if (character == '\t')
        return XK_Tab;
    if ((character >= 0x20 && character <= 0x7E) || (character >= 0xA0 && character <= 0xFF))
        return character;
    return 0x01000000 | character;
}

// The UTF-8 text of a keysym, as far as letters and digits of shortcuts
// need it.
std::string textOf(unsigned long symbol)
{
    char32_t character = 0;
    if ((symbol >= 0x20 && symbol <= 0x7E) || (symbol >= 0xA0 && symbol <= 0xFF))
        character = char32_t(symbol);
    else if ((symbol & 0xFF000000) == 0x01000000)
        character = char32_t(symbol & 0x00FFFFFF);
    if (!character)
        return {};
    std::string out;
    icu::UnicodeString(UChar32(character)).toUTF8String(out);
    return out;
}

int wheelSteps(std::int32_t pixels)
{
    if (pixels == 0)
        return 0;
    return std::max(1, (std::abs(pixels) + kPixelsPerWheelStep / 2) / kPixelsPerWheelStep);
}

// The layout as XKB has it now: fetched for each lookup, as the user may
// switch layouts at any time.
class XkbLayout final : public KeyboardLayout {
public:
    explicit XkbLayout(Display* display)
        : keymap_(XkbGetMap(display, XkbAllClientInfoMask, XkbUseCoreKbd))
    {
        XkbStateRec state;
        if (XkbGetState(display, XkbUseCoreKbd, &state) == Success)
            group_ = state.group;
    }
    ~XkbLayout() override
    {
        if (keymap_)
            XkbFreeKeyboard(keymap_, 0, True);
    }
    bool ok() const { return keymap_ != nullptr; }
    std::vector<std::uint32_t> keyCodes() const override
    {
        std::vector<std::uint32_t> codes;
        for (unsigned code = keymap_->min_key_code; code <= keymap_->max_key_code; ++code)
            codes.push_back(code);
        return codes;
    }
    std::string translate(std::uint32_t keyCode, bool shift) const override
    {
        unsigned int consumed = 0;
        KeySym symbol = NoSymbol;
        unsigned state = XkbBuildCoreState(shift ? ShiftMask : 0, group_);
        if (!XkbTranslateKeyCode(keymap_, KeyCode(keyCode), state, &consumed, &symbol))
            return {};
        return textOf(symbol);
    }

private:
    XkbDescPtr keymap_ = nullptr;
    int group_ = 0;
};

} // namespace

std::unique_ptr<X11Poster> X11Poster::open()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        XCloseDisplay(display);
        return nullptr;
    }
    return std::unique_ptr<X11Poster>(new X11Poster(display));
}

X11Poster::X11Poster(Display* display)
    : display_(display)
    , screen_(DefaultScreen(display))
{
}

X11Poster::~X11Poster()
{
    settle();
    XCloseDisplay(display_);
}

void X11Poster::motion(Point at)
{
    XTestFakeMotionEvent(display_, screen_, int(std::lround(at.x)), int(std::lround(at.y)), CurrentTime);
}

void X11Poster::move(Point at)
{
    motion(at);
    XFlush(display_);
}

void X11Poster::button(MouseButton button, Point at, bool down, int)
{
    // X tells a double click by timing, as the user's own would be.
    static constexpr unsigned kButtons[] = {Button1, Button3, Button2};
    motion(at);
    XTestFakeButtonEvent(display_, kButtons[int(button)], down ? True : False, CurrentTime);
    XFlush(display_);
}

void X11Poster::dragTo(Point at)
{
    move(at);
}

void X11Poster::scroll(Point at, std::int32_t vertical, std::int32_t horizontal)
{
    motion(at);
    auto steps = [this](std::int32_t value, unsigned positive, unsigned negative) {
        unsigned wheel = value > 0 ? positive : negative;
        for (int i = wheelSteps(value); i > 0; --i) {
            XTestFakeButtonEvent(display_, wheel, True, CurrentTime);
            XTestFakeButtonEvent(display_, wheel, False, CurrentTime);
        }
    };
    // Positive values scroll up and left: buttons 4 and 6.
    steps(vertical, 4, 5);
    steps(horizontal, 6, 7);
    XFlush(display_);
}

void X11Poster::key(unsigned keycode, bool down)
{
    XTestFakeKeyEvent(display_, keycode, down ? True : False, CurrentTime);
}

std::optional<std::pair<unsigned, bool>> X11Poster::findSymbol(unsigned long symbol) const
{
    KeyCode code = XKeysymToKeycode(display_, symbol);
    if (!code)
        return std::nullopt;
    if (XkbKeycodeToKeysym(display_, code, 0, 0) == symbol)
        return std::pair<unsigned, bool>{code, false};
    if (XkbKeycodeToKeysym(display_, code, 0, 1) == symbol)
        return std::pair<unsigned, bool>{code, true};
    return std::nullopt;
}

// A spare key code now typing `symbol`, or 0 when every spare code is
// lent. A code stays lent until the task ends: a client reads the keymap
// when it handles the change, which may be after later changes, so a lent
// code is never taken back while what it typed may still be unread.
unsigned X11Poster::lend(unsigned long symbol)
{
    if (auto found = lent_.find(symbol); found != lent_.end())
        return found->second;
    int minimum = 0;
    int maximum = 0;
    XDisplayKeycodes(display_, &minimum, &maximum);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(display_, KeyCode(minimum), maximum - minimum + 1, &perCode);
    if (!map)
        return 0;
    unsigned spare = 0;
    for (int code = maximum; code >= minimum && !spare; --code) {
        const KeySym* symbols = map + std::ptrdiff_t(code - minimum) * perCode;
        if (std::all_of(symbols, symbols + perCode, [](KeySym s) { return s == NoSymbol; }))
            spare = unsigned(code);
    }
    XFree(map);
    if (!spare)
        return 0;
    KeySym both[2] = {KeySym(symbol), KeySym(symbol)};
    XChangeKeyboardMapping(display_, int(spare), 2, both, 1);
    lent_[symbol] = spare;
    return spare;
}

void X11Poster::type(const std::string& text)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    unsigned shift = XKeysymToKeycode(display_, XK_Shift_L);
    // Missing characters get their codes before the keys of a run are
    // pressed: one keymap change per character, not one per key press.
    std::vector<std::pair<unsigned, bool>> run;
    auto pressRun = [&] {
        XSync(display_, False);
        for (auto [code, shifted] : run) {
            if (shifted && shift)
                key(shift, true);
            key(code, true);
            key(code, false);
            if (shifted && shift)
                key(shift, false);
        }
        XSync(display_, False);
        run.clear();
    };
    for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
        unsigned long symbol = symbolFor(char32_t(unicode.char32At(i)));
        auto found = findSymbol(symbol);
        if (!found) {
            unsigned code = lend(symbol);
            if (!code && !lent_.empty()) {
                // Every spare code is lent: type what is lent, give the
                // clients time to read it, then lend the codes again.
                pressRun();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                settle();
                code = lend(symbol);
            }
            if (code)
                found = std::pair<unsigned, bool>{code, false};
        }
        if (found)
            run.push_back(*found);
    }
    pressRun();
}

void X11Poster::press(const ResolvedKey& resolved, ModifierFlags flags)
{
    unsigned code = resolved.kind == ResolvedKey::Kind::KeyCode
        ? resolved.value
        : XKeysymToKeycode(display_, x11KeySymbol(NamedKey(resolved.value)));
    if (!code)
        return; // the keymap has no such key: nothing to post
    std::vector<unsigned> held;
    for (auto [flag, symbol] : {std::pair{kModifierCommand, XK_Super_L}, std::pair{kModifierControl, XK_Control_L},
             std::pair{kModifierOption, XK_Alt_L}, std::pair{kModifierShift, XK_Shift_L}}) {
        if (flags & flag) {
            if (unsigned modifier = XKeysymToKeycode(display_, symbol))
                held.push_back(modifier);
        }
    }
    for (unsigned modifier : held)
        key(modifier, true);
    key(code, true);
    key(code, false);
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        key(*it, false);
    XFlush(display_);
}

std::optional<ResolvedKey> X11Poster::resolveKey(const std::string& upperName)
{
    XkbLayout layout(display_);
    return notch::resolveKey(upperName, layout.ok() ? &layout : nullptr);
}

void X11Poster::settle()
{
    if (lent_.empty())
        return;
    KeySym none[2] = {NoSymbol, NoSymbol};
    for (auto [symbol, code] : lent_)
        XChangeKeyboardMapping(display_, int(code), 2, none, 1);
    lent_.clear();
    XSync(display_, False);
}

std::set<int> X11Poster::ownDevices() const
{
    std::set<int> own;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
    if (!devices)
        return own;
    // Without a client pointer of its own a connection posts through the
    // first master pointer, the virtual core one.
    int pointer = 0;
    if (!XIGetClientPointer(display_, None, &pointer) || pointer == 0) {
        pointer = -1;
        for (int i = 0; i < count; ++i) {
            if (devices[i].use == XIMasterPointer && (pointer < 0 || devices[i].deviceid < pointer))
                pointer = devices[i].deviceid;
        }
    }
    int keyboard = -1;
    for (int i = 0; i < count; ++i) {
        if (devices[i].deviceid == pointer)
            keyboard = devices[i].attachment; // a master's paired master
    }
    for (int i = 0; i < count; ++i) {
        const XIDeviceInfo& device = devices[i];
        bool slave = device.use == XISlavePointer || device.use == XISlaveKeyboard;
        bool ours = device.attachment == pointer || device.attachment == keyboard;
        if (slave && ours && std::strstr(device.name, "XTEST"))
            own.insert(device.deviceid);
    }
    XIFreeDeviceInfo(devices);
    return own;
}

} // namespace mirel::notch
