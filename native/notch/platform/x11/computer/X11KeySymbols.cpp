#include "native/notch/platform/x11/computer/X11KeySymbols.h"

#include <X11/keysym.h>

namespace mirel::notch {

unsigned long x11KeySymbol(NamedKey key)
{
    switch (key) {
    case NamedKey::Escape:
        return XK_Escape;
    case NamedKey::Left:
        return XK_Left;
    case NamedKey::Right:
        return XK_Right;
    case NamedKey::Down:
        return XK_Down;
    case NamedKey::Up:
        return XK_Up;
    case NamedKey::Home:
        return XK_Home;
    case NamedKey::End:
        return XK_End;
    case NamedKey::PageUp:
        return XK_Page_Up;
    case NamedKey::PageDown:
        return XK_Page_Down;
    case NamedKey::Return:
        return XK_Return;
    case NamedKey::Tab:
        return XK_Tab;
    case NamedKey::Space:
        return XK_space;
    case NamedKey::BackSpace:
        return XK_BackSpace;
    case NamedKey::Delete:
        return XK_Delete;
    }
    return 0;
}

} // namespace mirel::notch
