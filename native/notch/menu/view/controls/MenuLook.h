#pragma once
// The menu's monochrome look, derived from nothing but the palette's window
// lightness: every control reads it from its own palette when it paints, so
// a palette change (light to dark) reaches every control without a rebuild.

#include <QColor>
#include <QFont>
#include <QPalette>

#include "native/notch/view/PaintBasics.h"

namespace mirel::notch {

// Every text colour reads at 4.5:1 or better against the window and the
// faint fills drawn on it (lists, rows under the pointer), disabled texts
// too: the quieter styles are greys, never faint.
struct MenuLook {
    bool dark = true;
    QColor primary; // the primary label colour, also the base of every hover fill
    QColor secondary;
    QColor tertiary;
    QColor disabledText;
    QColor window; // the panel's background
    QColor error;

    static MenuLook light();
    static MenuLook darkLook();
    static MenuLook fromPalette(const QPalette& palette);
};

// The foreground styles of the menu's texts and symbols.
enum class MenuTone { primary, secondary, tertiary, error, white };

// The colour of `tone`; a primary foreground of a disabled control takes
// the disabled-control text colour, the other styles keep theirs.
QColor toneColour(const MenuLook& look, MenuTone tone, bool enabled);

// Dark when the window colour is closer to black than to white (for a
// see-through area: when its text is closer to white).
bool paletteIsDark(const QPalette& palette);
// The palette a menu panel sets on itself for `dark`.
QPalette menuPalette(bool dark);

// The widget's font (the one `Theme::font` gives) at `points`.
QFont menuFont(double points, QFont::Weight weight = QFont::Normal);

} // namespace mirel::notch
