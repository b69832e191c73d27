#include "native/notch/view/Theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontDatabase>
#include <QScrollBar>

#include "native/notch/view/Transition.h"

namespace mirel::notch {

QFont Theme::font(double points, QFont::Weight weight, bool monospace) const
{
    QFont font = monospace ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    if (!family.isEmpty() && !monospace)
        font.setFamily(family);
    // Points of the widget are logical pixels, as on the platform it was
    // drawn for; pixel sizes keep the layout independent of the screen's DPI.
    font.setPixelSize(qMax(1, qRound(points)));
    font.setWeight(weight);
    return font;
}

Theme Theme::standard()
{
    return Theme{};
}

void applyMotionPreference(const Theme& theme)
{
    setMotionReduced(theme.reduceMotion);
    if (theme.reduceMotion)
        QApplication::setCursorFlashTime(0);
}

void styleScrollArea(QAbstractScrollArea* area)
{
    // The area, its viewport and the widget it scrolls (which the area
    // sets to fill its background) fill with nothing.
    QPalette clear = area->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    area->setPalette(clear);
    static const QString bars
        = QStringLiteral(
              "QScrollBar:vertical { width: %1px; background: transparent; margin: 0; }"
              "QScrollBar:horizontal { height: %1px; background: transparent; margin: 0; }"
              "QScrollBar::handle { background: rgba(255, 255, 255, 70); border-radius: %2px; min-height: 24px; "
              "min-width: 24px; }"
              "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
              "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
              .arg(kScrollBarWidth)
              .arg(kScrollBarWidth / 2);
    area->verticalScrollBar()->setStyleSheet(bars);
    area->horizontalScrollBar()->setStyleSheet(bars);
}

} // namespace mirel::notch
