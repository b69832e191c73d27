// A window that records what reaches it, for tests of synthetic input: it
// covers the screen, takes the keyboard when clicked (as a window manager
// would give it), and writes one JSON line per event on standard output:
//   {"event": "ready"}
//   {"event": "button", "button": 1, "x": 300, "y": 500}   (root coordinates)
//   {"event": "text", "text": "é"}                         (what a key typed)
// It reads the keymap again whenever it changes, so characters typed
// through borrowed key codes come out as typed.

#include <cstdio>
#include <string>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <nlohmann/json.hpp>

namespace {

void write(const nlohmann::json& line)
{
    std::printf("%s\n", line.dump().c_str());
    std::fflush(stdout);
}

std::string utf8(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

// The character of a keysym: Latin-1 keysyms are their code points, Unicode
// keysyms carry theirs with 0x01000000 set.
std::string textOf(KeySym symbol)
{
    if ((symbol >= 0x20 && symbol <= 0x7E) || (symbol >= 0xA0 && symbol <= 0xFF))
        return utf8(char32_t(symbol));
    if ((symbol & 0xFF000000) == 0x01000000)
        return utf8(char32_t(symbol & 0x00FFFFFF));
    if (symbol == XK_EuroSign)
        return utf8(0x20AC);
    if (symbol == XK_Return)
        return "\n";
    return {};
}

} // namespace

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "recorder: no display\n");
        return 1;
    }
    int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);
    Window window = XCreateSimpleWindow(display, root, 0, 0, unsigned(DisplayWidth(display, screen)),
        unsigned(DisplayHeight(display, screen)), 0, 0, WhitePixel(display, screen));
    XSelectInput(display, window, ButtonPressMask | KeyPressMask | ExposureMask);
    XkbSelectEvents(display, XkbUseCoreKbd, XkbMapNotifyMask | XkbNewKeyboardNotifyMask,
        XkbMapNotifyMask | XkbNewKeyboardNotifyMask);
    XMapWindow(display, window);
    XSync(display, False);
    write({{"event", "ready"}});

    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
        } else if (event.type == ButtonPress) {
            XSetInputFocus(display, window, RevertToParent, event.xbutton.time);
            write({{"event", "button"}, {"button", event.xbutton.button}, {"x", event.xbutton.x_root},
                {"y", event.xbutton.y_root}});
        } else if (event.type == KeyPress) {
            char bytes[32];
            KeySym symbol = NoSymbol;
            XLookupString(&event.xkey, bytes, sizeof bytes, &symbol, nullptr);
            std::string text = textOf(symbol);
            if (!text.empty())
                write({{"event", "text"}, {"text", text}});
        }
    }
}
