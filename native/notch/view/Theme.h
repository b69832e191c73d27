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
    // The material of the cards, the chips and whatever else the widget
    // draws over other windows: opaque. The widget asks no desktop to blur
    // what lies behind it (X11's compositing managers and GNOME Shell
    // cannot, KWin only on request), and through a translucent fill the
    // text of the window below shows across the reply.
    QColor material{30, 30, 32};
    QColor frostedEdge = QColor::fromRgbF(1, 1, 1, 0.22f);
    // The composer's glass, by appearance.
    QColor glassDark = QColor::fromRgbF(0.16f, 0.16f, 0.16f);
    QColor glassLight = QColor::fromRgbF(0.97f, 0.97f, 0.97f);
    // The icon's turning colours between the beam's purple and pink.
    QColor iconOrange{255, 159, 10};
    QColor iconYellow{255, 214, 10};
    QColor iconTeal{0, 199, 190};
    QColor iconCyan{50, 173, 230};
    // The plate under a hovered or pressed control, drawn at the state's
    // opacity.
    QColor plate{255, 255, 255};
    // The glyph cut into a filled disc button, and the ink on the review
    // card's light primary button.
    QColor discGlyph{20, 20, 22};
    QColor inkOnLight{0, 0, 0};
    // A reply's panels: code, tables, inline code, and the rules between
    // parts.
    QColor codeFill = QColor::fromRgbF(0.12f, 0.12f, 0.12f);
    QColor tableFill = QColor::fromRgbF(0.1f, 0.1f, 0.1f);
    QColor inlineCodeFill{255, 255, 255, 26};
    QColor rule{255, 255, 255, 40};
    // The sent message's bubble.
    QColor bubble = QColor::fromRgbF(1, 1, 1, 0.06f);
    // The review card, and the box its body sits in.
    QColor reviewCardFill = QColor::fromRgbF(0.15f, 0.15f, 0.15f);
    QColor reviewCardEdge = QColor::fromRgbF(1, 1, 1, 0.12f);
    QColor reviewBodyFill = QColor::fromRgbF(0, 0, 0, 0.4f);
    // A video's shade and the disc of its play mark.
    QColor videoShade{0, 0, 0, 150};
    QColor playDisc{255, 255, 255, 50};
    double composerRadius = 20;
    double cardRadius = 28;
    double reviewCardRadius = 20;
    double codeRadius = 10;
    // Text sizes in points, by what they set: replies, the prompt and the
    // sent message; code and buttons; the review card's texts and the
    // thinking line; notices, errors and labels; the review card's heading.
    double bodySize = 15;
    double calloutSize = 13;
    double footnoteSize = 12;
    double captionSize = 11;
    double titleSize = 18;
    QString family; // empty: the application's default font
    bool reduceMotion = false;

    // The widget's text font at `points`; `weight` as QFont's.
    QFont font(double points, QFont::Weight weight = QFont::Normal, bool monospace = false) const;

    static Theme standard();
};

// The width of the thin scroll bars `styleScrollArea` gives.
inline constexpr int kScrollBarWidth = 6;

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
