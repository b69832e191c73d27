#pragma once
// The widget's look as data: colours, radii and fonts handed to every
// painter, so a painter never picks a colour of its own.

#include <QColor>
#include <QFont>
#include <QString>

class QAbstractScrollArea;

namespace mirel::notch {

struct Theme {
    bool dark = true;
    QColor primary{255, 255, 255};
    QColor secondary{255, 255, 255, 153};
    QColor tertiary{255, 255, 255, 76};
    QColor accent{10, 132, 255};
    QColor link{10, 132, 255};
    QColor error{255, 69, 58};
    QColor beamPurple = QColor::fromRgbF(123 / 255.0, 97 / 255.0, 1.0);
    QColor beamPink = QColor::fromRgbF(1.0, 78 / 255.0, 189 / 255.0);
    // The frosted material of replies and controls; X11 has no blur behind
    // a window, so a dark translucent fill stands in for it.
    QColor material{30, 30, 32, 235};
    double composerRadius = 20;
    double cardRadius = 28;
    double reviewCardRadius = 20;
    double codeRadius = 10;
    QString family; // empty: the application's default font
    bool reduceMotion = false;

    // The widget's text font at `points`; `weight` as QFont's.
    QFont font(double points, QFont::Weight weight = QFont::Normal, bool monospace = false) const;

    static Theme standard();
};

// What reduce motion means beyond the widget's own animations: the menu's
// transitions end at once and the text caret stops blinking too, so a
// still widget draws nothing.
void applyMotionPreference(const Theme& theme);

// Makes a scroll area transparent, with thin, quiet scroll bars. The style
// sheet goes on the scroll bars alone: on the area it would style every
// widget inside it too, which costs each new widget a style sheet polish
// (a long reply makes its views as it scrolls).
void styleScrollArea(QAbstractScrollArea* area);

} // namespace mirel::notch
