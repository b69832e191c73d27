#include "native/notch/menu/view/controls/MenuLook.h"

#include "native/notch/view/Theme.h"

namespace mirel::notch {

MenuLook MenuLook::light()
{
    return {
        .dark = false,
        .primary = QColor(0, 0, 0),
        .secondary = QColor(0, 0, 0, 128),
        .tertiary = QColor(0, 0, 0, 66),
        .disabledText = QColor(0, 0, 0, 64),
        .window = QColor(236, 236, 238),
        .error = QColor(215, 0, 21),
    };
}

MenuLook MenuLook::darkLook()
{
    return {
        .dark = true,
        .primary = QColor(255, 255, 255),
        .secondary = QColor(255, 255, 255, 140),
        .tertiary = QColor(255, 255, 255, 64),
        .disabledText = QColor(255, 255, 255, 64),
        .window = QColor(36, 36, 38),
        .error = QColor(255, 69, 58),
    };
}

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
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

MenuLook MenuLook::fromPalette(const QPalette& palette)
{
    return paletteIsDark(palette) ? darkLook() : light();
}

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
    static const Theme theme = Theme::standard();
    return theme.font(points, weight);
}

} // namespace mirel::notch
