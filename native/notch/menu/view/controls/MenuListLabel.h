#pragma once
// The label of the menu's list rows: a round badge with the icon, the
// title, an optional subtitle (two lines at most) and an optional chevron.

#include <optional>
#include <variant>

#include <QWidget>

#include "native/notch/view/IconShapes.h"

namespace mirel::notch {

class MenuText;

// What the badge draws for an icon name: the widget's two outline shapes
// for "mic" and "display", else the symbol of the name ("cog" is the gear).
using MenuListGlyph = std::variant<LineIcon, QString>;
MenuListGlyph menuListGlyph(const QString& icon);

class MenuListLabel final : public QWidget {
public:
    MenuListLabel(const QString& title, const std::optional<QString>& subtitle, const QString& icon, bool chevron,
        QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const std::optional<QString>& subtitle);
    MenuText* titleText() const { return title_; }
    MenuText* subtitleText() const { return subtitle_; }

private:
    MenuText* title_;
    MenuText* subtitle_;
};

} // namespace mirel::notch
