// Qt first: Xlib defines macros (Status, Bool) that break Qt headers.
#include <QImage>

#include "tests/support/x11_desk.h"

#include "tests/support/wait_for.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace mirel::testing {

using namespace std::chrono_literals;

// Connects to `display`. When the connection fails, or with Surface::NoWindow, no window is made.
// Otherwise a black window the size of the screen is mapped and synced, so it exists on the server
// before the constructor returns.
X11Desk::X11Desk(const std::string& display, Surface surface)
    : display_(XOpenDisplay(display.c_str()))
{
    if (!display_ || surface == Surface::NoWindow)
        return;
    int screen = DefaultScreen(display_);
    below_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0,
        unsigned(DisplayWidth(display_, screen)), unsigned(DisplayHeight(display_, screen)), 0, 0,
        BlackPixel(display_, screen));
    // Presses on the window queue on this connection, where belowWasClicked and keysBelow drain
    // them.
    XSelectInput(display_, below_, ButtonPressMask | KeyPressMask);
    // Like any application's window, it takes the keyboard when a window
    // manager hands it over.
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(display_, below_, &hints);
    XStoreName(display_, below_, "Desk");
    XMapWindow(display_, below_);
    XSync(display_, False);
}

X11Desk::~X11Desk()
{
    // Closing the connection also destroys the window that it made.
    if (display_)
        XCloseDisplay(display_);
}

void X11Desk::key(unsigned code, bool down)
{
    // Delay 0 carries the event out at once; XSync returns after the server has processed it.
    XTestFakeKeyEvent(display_, code, down ? True : False, 0);
    XSync(display_, False);
}

void X11Desk::tap(unsigned code)
{
    key(code, true);
    std::this_thread::sleep_for(30ms);
    key(code, false);
}

void X11Desk::type(KeySym symbol, unsigned modifier)
{
    unsigned keyCode = code(symbol);
    // modifier is a keycode, not a mask; 0 means none. When given, it is held around both the
    // press and the release of the key.
    if (modifier)
        key(modifier, true);
    key(keyCode, true);
    key(keyCode, false);
    if (modifier)
        key(modifier, false);
}

void X11Desk::chord(const std::vector<KeySym>& symbols)
{
    if (symbols.empty())
        return;
    // Every key but the last is held down in order, the last is tapped, and the held keys come up
    // in reverse. {Control_L, Shift_L, a} presses Control, then Shift, taps a, and releases Shift,
    // then Control.
    for (std::size_t n = 0; n + 1 < symbols.size(); ++n)
        key(code(symbols[n]), true);
    tap(code(symbols.back()));
    // n-- > 0 counts from size - 2 down to 0 without wrapping the unsigned index.
    for (std::size_t n = symbols.size() - 1; n-- > 0;)
        key(code(symbols[n]), false);
}

void X11Desk::typeText(const std::string& text)
{
    static const std::string kShifted = "!\"#$%&()*+:<>?@^_{|}~ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (char c : text) {
        // XStringToKeysym takes keysym names, so a letter or digit resolves by itself, but ' ' and
        // most punctuation do not.
        KeySym symbol = c == ' ' ? XK_space : XStringToKeysym(std::string(1, c).c_str());
        if (symbol == NoSymbol) {
            // Punctuation has names of its own; Latin-1 keysyms equal the character.
            symbol = KeySym(static_cast<unsigned char>(c));
        }
        // Shift goes by the character, not the keysym: 'A' is typed as its key with Shift_L held.
        bool shifted = kShifted.find(c) != std::string::npos;
        type(symbol, shifted ? code(XK_Shift_L) : 0);
        std::this_thread::sleep_for(2ms);
    }
}

unsigned X11Desk::code(KeySym symbol)
{
    return XKeysymToKeycode(display_, symbol);
}

void X11Desk::doubleTapRightSuper()
{
    // Two taps 120 ms apart, each held for 30 ms.
    tap(kRightSuperKeyCode);
    std::this_thread::sleep_for(120ms);
    tap(kRightSuperKeyCode);
}

void X11Desk::pacedKeys(const std::vector<PacedKey>& keys)
{
    // Each event's delay has the server wait that many milliseconds after the previous event, so
    // the pacing is the server's, not this thread's. XFlush only sends the events, without waiting
    // for them.
    for (const PacedKey& key : keys)
        XTestFakeKeyEvent(display_, key.code, key.down ? True : False, static_cast<unsigned long>(key.delay.count()));
    XFlush(display_);
}

void X11Desk::settle()
{
    XSync(display_, False);
}

std::vector<X11Desk::PacedKey> X11Desk::pacedDoubleTap()
{
    // Press, release 60 ms later, press 120 ms after that, release 60 ms later.
    return {{kRightSuperKeyCode, true}, {kRightSuperKeyCode, false, 60ms}, {kRightSuperKeyCode, true, 120ms},
        {kRightSuperKeyCode, false, 60ms}};
}

bool X11Desk::openPanelByDoubleTap(std::chrono::milliseconds limit)
{
    // Each attempt double taps and then allows a second for the focus to leave the desk; attempts
    // repeat until `limit` passes.
    return waitFor(
        [&] {
            doubleTapRightSuper();
            return waitFor([&] { return panelHasFocus(); }, 1s);
        },
        limit);
}

bool X11Desk::panelHasFocus()
{
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    // Any focus except none, PointerRoot, the window below or the root counts as the panel's.
    return focus != None && focus != PointerRoot && focus != below_
        && focus != RootWindow(display_, DefaultScreen(display_));
}

void X11Desk::activateBelow()
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = below_;
    event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    // Source 2 is a pager's, which EWMH treats as the user's own request.
    event.xclient.data.l[0] = 2; // from a pager
    event.xclient.data.l[1] = CurrentTime;
    // Sent to the root with the substructure masks, where a window manager listens; without a
    // window manager nothing acts on it.
    XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display_, False);
}

bool X11Desk::focusIsBelow()
{
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus == below_;
}

bool X11Desk::giveBelowTheKeyboard(std::chrono::milliseconds limit)
{
    return waitFor(
        [&] {
            activateBelow();
            return focusIsBelow();
        },
        limit);
}

void X11Desk::focusBelow()
{
    // Sets the focus directly, without a window manager. If the window goes away, the focus
    // reverts to PointerRoot.
    XSetInputFocus(display_, below_, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
}

std::string X11Desk::focusHolder()
{
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    // Describes the focus for failure messages: the special values first, then the window's id,
    // its name and whether a window manager handles it.
    if (focus == None)
        return "no window";
    if (focus == PointerRoot)
        return "the window under the pointer";
    if (focus == DefaultRootWindow(display_))
        return "the root window";
    std::string described = "window " + std::to_string(focus);
    if (focus == below_)
        described += " (the window below)";
    char* name = nullptr;
    // XFetchName may succeed without giving a name, so name is freed whenever it was set.
    if (XFetchName(display_, focus, &name) && name)
        described += std::string(" named \"") + name + "\"";
    if (name)
        XFree(name);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, focus, &attributes))
        described += attributes.override_redirect ? ", out of the window manager's hands" : ", managed";
    return described;
}

void X11Desk::click(int x, int y, unsigned button)
{
    // Screen -1 is the pointer's current screen. The wait after the move lets the widget see the
    // pointer arrive before the press and release, which go in one sync.
    XTestFakeMotionEvent(display_, -1, x, y, 0);
    XSync(display_, False);
    std::this_thread::sleep_for(300ms); // the widget's frames follow the pointer
    XTestFakeButtonEvent(display_, button, True, 0);
    XTestFakeButtonEvent(display_, button, False, 0);
    XSync(display_, False);
}

void X11Desk::movePointer(int x, int y)
{
    XTestFakeMotionEvent(display_, -1, x, y, 0);
    XSync(display_, False);
}

void X11Desk::leftButton(bool down)
{
    XTestFakeButtonEvent(display_, 1, down ? True : False, 0);
    XSync(display_, False);
}

void X11Desk::press(int x, int y)
{
    movePointer(x, y);
    std::this_thread::sleep_for(300ms); // the widget's frames follow the pointer
    leftButton(true);
}

void X11Desk::release()
{
    leftButton(false);
}

void X11Desk::wheelDown(int x, int y, int steps, std::chrono::milliseconds settle)
{
    XTestFakeMotionEvent(display_, -1, x, y, 0);
    XSync(display_, False);
    std::this_thread::sleep_for(settle);
    // All the steps are sent before a single sync; `settle` beforehand lets the target see the
    // pointer first.
    for (int step = 0; step < steps; ++step) {
        // X11 reports the wheel as presses of button 5.
        XTestFakeButtonEvent(display_, 5, True, 0);
        XTestFakeButtonEvent(display_, 5, False, 0);
    }
    XSync(display_, False);
}

std::vector<unsigned long> X11Desk::pixels(int x, int y, int width, int height)
{
    std::vector<unsigned long> out;
    // Read from the root, so the result is whatever shows on screen. Pixels come row by row, width
    // × height of them, or none when the area cannot be read.
    XImage* image = XGetImage(display_, RootWindow(display_, DefaultScreen(display_)), x, y, unsigned(width),
        unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return out;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column)
            out.push_back(XGetPixel(image, column, row));
    }
    XDestroyImage(image);
    return out;
}

bool X11Desk::belowWasClicked()
{
    XEvent event;
    bool clicked = false;
    // Drains every queued press, so each call reports only the presses since the last call.
    while (XCheckWindowEvent(display_, below_, ButtonPressMask, &event))
        clicked = true;
    return clicked;
}

bool X11Desk::clicksReachBelow(int x, int y)
{
    // The server's own answer to which child of the root holds the point
    // takes input shapes into account, as the delivery of a click does.
    ::Window root = DefaultRootWindow(display_);
    ::Window child = None;
    int atX = 0;
    int atY = 0;
    XSync(display_, False);
    // Translating from root to root gives, as child, the root's child that holds the point. Under
    // a window manager that is a frame.
    if (!XTranslateCoordinates(display_, root, root, x, y, &atX, &atY, &child) || child == None)
        return false;
    // A window manager puts the window below in a frame of its own: the
    // click reaches it when the frame holding it is what holds the point.
    for (::Window window = below_; window != None && window != root;) {
        if (window == child)
            return true;
        ::Window parent = None;
        ::Window* children = nullptr;
        unsigned count = 0;
        // XQueryTree rewrites root with the same root window, which the loop's test still compares
        // against.
        if (!XQueryTree(display_, window, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        window = parent;
    }
    return false;
}

std::string X11Desk::typedBelow()
{
    return keysBelow().text;
}

X11Desk::Typed X11Desk::keysBelow()
{
    // The modifiers the server's keymap gives the Super keys (Mod4 on most).
    unsigned superMask = 0;
    // Builds a mask from every modifier slot holding a Super key. With Super_R in Mod4 (slot 6),
    // superMask is 1 << 6 = 64.
    if (XModifierKeymap* map = XGetModifierMapping(display_)) {
        const KeyCode supers[] = {XKeysymToKeycode(display_, XK_Super_L), XKeysymToKeycode(display_, XK_Super_R)};
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int k = 0; k < map->max_keypermod; ++k) {
                const KeyCode code = map->modifiermap[modifier * map->max_keypermod + k];
                // A keysym absent from the keymap gives code 0, and empty slots hold 0 too, so 0
                // never matches.
                if (code != 0 && (code == supers[0] || code == supers[1]))
                    superMask |= 1u << modifier;
            }
        }
        XFreeModifiermap(map);
    }
    XEvent event;
    Typed typed;
    while (XCheckWindowEvent(display_, below_, KeyPressMask, &event)) {
        char buffer[8] = {};
        KeySym symbol = NoSymbol;
        // One byte of the buffer is kept free. A key without text adds nothing to the strings but
        // is still counted when a client sent it.
        int length = XLookupString(&event.xkey, buffer, sizeof buffer - 1, &symbol, nullptr);
        const std::string text(buffer, std::size_t(std::max(length, 0)));
        typed.text += text;
        if (event.xkey.state & superMask)
            typed.withSuper += text;
        // send_event marks events that a client sent with XSendEvent; XTest's events count as the
        // server's own.
        if (event.xkey.send_event)
            ++typed.sentByAClient;
    }
    return typed;
}

X11Desk::Typed X11Desk::keysBelowUntil(std::size_t characters, std::chrono::milliseconds limit)
{
    Typed typed;
    (void)waitFor(
        [&] {
            // Each drain is added to the running total. The wait ends once text holds `characters`
            // bytes or at `limit`, and what came is returned either way.
            typed += keysBelow();
            return typed.text.size() >= characters;
        },
        limit);
    return typed;
}

void X11Desk::colourBelow(unsigned long rgb)
{
    // rgb is used directly as a pixel value of the screen's visual.
    XSetWindowBackground(display_, below_, rgb);
    XClearWindow(display_, below_);
    XSync(display_, False);
}

void X11Desk::textBelow(int shift)
{
    // The page is the window's background, which the server itself draws
    // again wherever the window shows anew: nothing here needs to listen
    // for exposures. The server's own font (always there) sets the text.
    const int screen = DefaultScreen(display_);
    const int width = DisplayWidth(display_, screen);
    const int height = DisplayHeight(display_, screen);
    // Drawn on a pixmap that becomes the window's background. Once it is set, the window keeps the
    // content, so the pixmap is freed right away.
    Pixmap page = XCreatePixmap(display_, below_, unsigned(width), unsigned(height), unsigned(DefaultDepth(display_, screen)));
    GC ink = XCreateGC(display_, page, 0, nullptr);
    XSetForeground(display_, ink, WhitePixel(display_, screen));
    XFillRectangle(display_, page, ink, 0, 0, unsigned(width), unsigned(height));
    XSetForeground(display_, ink, BlackPixel(display_, screen));
    static const std::string kLine
        = "The quick brown fox jumps over the lazy dog; PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS 0123456789. ";
    const std::string line = kLine + kLine + kLine;
    // Baselines lie every 14 pixels from y = 12. Row r starts r × 7 characters into the sentence,
    // modulo its length, so three copies always leave more than a full line after the cut. `shift`
    // moves all the text right.
    for (int y = 12, row = 0; y < height; y += 14, ++row) {
        // Each line starts elsewhere in the sentence, as lines of a page do.
        const std::string text = line.substr(std::size_t(row * 7) % kLine.size());
        XDrawString(display_, page, ink, 4 + shift, y, text.c_str(), int(text.size()));
    }
    XFreeGC(display_, ink);
    XSetWindowBackgroundPixmap(display_, below_, page);
    XFreePixmap(display_, page);
    XClearWindow(display_, below_);
    XSync(display_, False);
}

bool X11Desk::compositorRunning()
{
    // A compositor owns the selection for its screen, e.g. _NET_WM_CM_S0 on screen 0.
    std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display_));
    return XGetSelectionOwner(display_, XInternAtom(display_, name.c_str(), False)) != None;
}

bool X11Desk::saveScreenshot(const std::filesystem::path& file)
{
    int screen = DefaultScreen(display_);
    int width = DisplayWidth(display_, screen);
    int height = DisplayHeight(display_, screen);
    auto rgb = pixels(0, 0, width, height);
    // A failed read gives no pixels, which this size test catches.
    if (rgb.size() != std::size_t(width) * std::size_t(height))
        return false;
    QImage image(width, height, QImage::Format_RGB32);
    for (int row = 0; row < height; ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int column = 0; column < width; ++column)
            line[column] = QRgb(rgb[std::size_t(row) * std::size_t(width) + std::size_t(column)] | 0xff000000u);
    }
    return image.save(QString::fromStdString(file.string()), "PNG");
}

std::optional<std::string> X11Desk::clipboardText(std::chrono::milliseconds limit)
{
    Atom clipboard = XInternAtom(display_, "CLIPBOARD", False);
    Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    Atom property = XInternAtom(display_, "MIREL_TEST_CLIPBOARD", False);
    // Cleared first, so nothing left from an earlier request is read as this answer.
    XDeleteProperty(display_, below_, property);
    // Asks the clipboard's owner to write its text as UTF8_STRING into the property on the window
    // below. The owner answers with SelectionNotify.
    XConvertSelection(display_, clipboard, utf8, property, below_, CurrentTime);
    XFlush(display_);
    auto deadline = std::chrono::steady_clock::now() + limit;
    XEvent event{};
    while (!XCheckTypedWindowEvent(display_, below_, SelectionNotify, &event)) {
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
    // property None: no owner, or the owner could not convert the text.
    if (event.xselection.property == None)
        return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads up to 1 << 20 32-bit units and deletes the property as it reads. An answer whose
    // format is not 8-bit gives empty text.
    if (XGetWindowProperty(display_, below_, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
            &after, &data)
        != Success)
        return std::nullopt;
    std::string text = data && format == 8 ? std::string(reinterpret_cast<char*>(data), count) : std::string();
    if (data)
        XFree(data);
    return text;
}

namespace {

// A window of another client may go between two requests about it; the
// default handler would end the test for that.
int ignoreErrors(Display*, XErrorEvent*)
{
    // Returning 0 drops the error, so the request that failed just yields nothing.
    return 0;
}

} // namespace

long X11Desk::processShowingAt(int x, int y)
{
    ::Window root = DefaultRootWindow(display_);
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    XSync(display_, False);
    // Errors are swallowed while other clients' windows are queried. The XSync before restoring
    // the handler makes the errors of these requests arrive while ignoreErrors is still set.
    auto previous = XSetErrorHandler(ignoreErrors);
    long owner = 0;
    if (XQueryTree(display_, root, &root, &parent, &children, &count)) {
        Atom pid = XInternAtom(display_, "_NET_WM_PID", False);
        // Bottom first: the topmost window that holds the point shows there.
        for (unsigned i = count; i-- > 0;) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            int width = attributes.width + 2 * attributes.border_width;
            int height = attributes.height + 2 * attributes.border_width;
            // The window's extent includes its border on each side.
            if (x < attributes.x || y < attributes.y || x >= attributes.x + width || y >= attributes.y + height)
                continue;
            Atom type = None;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            // Asks for a single CARDINAL; owner stays 0 when the window has no _NET_WM_PID.
            if (XGetWindowProperty(display_, children[i], pid, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                    &after, &data)
                    == Success
                && data && format == 32 && items == 1)
                owner = *reinterpret_cast<long*>(data); // format 32 arrives as longs
            if (data)
                XFree(data);
            break;
        }
        if (children)
            XFree(children);
    }
    XSync(display_, False);
    XSetErrorHandler(previous);
    return owner;
}

void X11Desk::announceWindowManager()
{
    ::Window root = DefaultRootWindow(display_);
    ::Window check = XCreateSimpleWindow(display_, root, -10, -10, 1, 1, 0, 0, 0);
    // Poses as a window manager by EWMH's check: the root and a 1×1 off-screen window both name
    // that window, and the root names the window below as the active one.
    Atom supporting = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    XChangeProperty(display_, root, supporting, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&check), 1);
    XChangeProperty(display_, check, supporting, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&check), 1);
    XChangeProperty(display_, root, active, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&below_), 1);
    // With substructure notify selected on the root, ClientMessages sent to the root with that
    // mask reach this connection, where activationRequests reads them.
    XSelectInput(display_, root, SubstructureNotifyMask);
    XSync(display_, False);
}

std::vector<::Window> X11Desk::activationRequests()
{
    std::vector<::Window> out;
    Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    XEvent event;
    // Drains every queued ClientMessage and keeps the target windows of _NET_ACTIVE_WINDOW
    // requests; other messages are dropped.
    while (XCheckTypedEvent(display_, ClientMessage, &event)) {
        if (event.xclient.message_type == active)
            out.push_back(event.xclient.window);
    }
    return out;
}

} // namespace mirel::testing
