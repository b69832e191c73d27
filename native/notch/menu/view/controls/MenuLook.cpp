/*
 * Builds the menu's two fixed colour sets and chooses between them by a palette's lightness.
 * `toneColour` maps a foreground style onto a set, and `menuPalette` writes a set into a QPalette
 * that a panel sets on itself. Controls call `fromPalette` each time they paint, so the palette
 * that `menuPalette` produced decides the look they draw. `menuFont` serves every size from one
 * shared Theme.
 */
#include "native/notch/menu/view/controls/MenuLook.h"

#include "native/notch/view/Theme.h"

namespace mirel::notch {

MenuLook MenuLook::light()
{
    return {
        .dark = false,
        .primary = QColor(0, 0, 0),
        .secondary = QColor(0, 0, 0, 168),
        .tertiary = QColor(0, 0, 0, 153),
        .disabledText = QColor(0, 0, 0, 148),
        .window = QColor(236, 236, 238),
        .error = QColor(192, 0, 20),
    };
}

MenuLook MenuLook::darkLook()
{
    return {
        .dark = true,
        .primary = QColor(255, 255, 255),
        .secondary = QColor(255, 255, 255, 168),
        .tertiary = QColor(255, 255, 255, 150),
        .disabledText = QColor(255, 255, 255, 140),
        .window = QColor(36, 36, 38),
        .error = QColor(255, 105, 97),
    };
}

// Only the primary tone turns to `disabledText` when `enabled` is false, and white stays pure
// white in both looks. The final return handles values outside the enumerators by falling back to
// primary.
QColor toneColour(const MenuLook& look, MenuTone tone, bool enabled)
{
    switch (tone) {
    case MenuTone::primary:
        return enabled ? look.primary : look.disabledText;
    case MenuTone::secondary:
        return look.secondary;
    case MenuTone::tertiary:
        return look.tertiary;
    case MenuTone::error:
        return look.error;
    case MenuTone::white:
        return QColor(255, 255, 255);
    }
    return look.primary;
}

bool paletteIsDark(const QPalette& palette)
{
    // A see-through area (a scroll area over a tinted list) has no window
    // colour of its own; its text colour, which it keeps, still tells.
    QColor window = palette.color(QPalette::Window);
    // A fully transparent window falls back to the text colour: a text lightness of 0.5 or more
    // means a dark look. For example, white text at lightness 1.0 gives dark.
    if (window.alpha() == 0)
        return palette.color(QPalette::WindowText).lightnessF() >= 0.5;
    // For an opaque window, a lightness below 0.5 means dark. The window of `darkLook` reads dark
    // and the window of `light` reads light, so `fromPalette(menuPalette(d)).dark` equals `d`.
    return window.lightnessF() < 0.5;
}

MenuLook MenuLook::fromPalette(const QPalette& palette)
{
    return paletteIsDark(palette) ? darkLook() : light();
}

// `setColor` without a group sets every group, and the Disabled text roles are then overwritten
// with `disabledText`. This order matters, because setting the disabled roles first would let the
// later calls overwrite them.
QPalette menuPalette(bool dark)
{
    MenuLook look = dark ? MenuLook::darkLook() : MenuLook::light();
    QPalette palette;
    palette.setColor(QPalette::Window, look.window);
    palette.setColor(QPalette::Base, look.window);
    palette.setColor(QPalette::WindowText, look.primary);
    palette.setColor(QPalette::Text, look.primary);
    palette.setColor(QPalette::ButtonText, look.primary);
    palette.setColor(QPalette::Button, look.window);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, look.disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Text, look.disabledText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, look.disabledText);
    return palette;
}

QFont menuFont(double points, QFont::Weight weight)
{
    // The Theme is built on the first call and shared by every later call.
    static const Theme theme = Theme::standard();
    return theme.font(points, weight);
}

} // namespace mirel::notch
