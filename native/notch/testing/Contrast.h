#pragma once
// How well a drawn text reads: WCAG's contrast ratio between the text and
// what it is drawn on, measured on a picture of the view, and the places of
// every text a view shows, so that a test can hold each to 4.5:1.

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QRegion>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QWidget>

#include "native/notch/testing/TextContrast.h"
#include "native/notch/view/TextBlock.h"

namespace mirel::notch::testing {

struct ShownText {
    QString text;
    QRect area; // in the root's coordinates, the part that shows
};

// The text of a widget of the caller's own kinds, none for other widgets.
using TextOf = std::function<std::optional<QString>(QWidget*)>;

// Every text `root` shows now: labels, buttons with a title, the reply's
// blocks and the widgets `textOf` knows, where they are not scrolled or
// clipped away. Only the text's own box counts (a push button's frame
// does not).
inline std::vector<ShownText> shownTexts(QWidget* root, const TextOf& textOf = {})
{
    std::vector<ShownText> found;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(root))
            continue;
        QString text;
        QRect box = widget->rect();
        if (auto own = textOf ? textOf(widget) : std::nullopt) {
            text = *own;
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->pixmap().isNull())
                text = label->text();
        } else if (auto* block = dynamic_cast<TextBlock*>(widget)) {
            text = block->document().toPlainText();
        } else if (auto* push = qobject_cast<QPushButton*>(widget)) {
            text = push->text();
            QStyleOptionButton option;
            option.initFrom(push);
            box = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = button->text();
        }
        if (text.trimmed().isEmpty())
            continue;
        QRect clipped = widget->visibleRegion().boundingRect() & box;
        // Less what a widget stacked above covers (a card over the prompt).
        QRegion shown(QRect(widget->mapTo(root, clipped.topLeft()), clipped.size()));
        for (QWidget* level = widget; level != root && level->parentWidget(); level = level->parentWidget()) {
            const auto siblings = level->parentWidget()->children();
            for (auto above = siblings.begin() + siblings.indexOf(level) + 1; above != siblings.end(); ++above) {
                auto* cover = qobject_cast<QWidget*>(*above);
                if (cover && cover->isVisibleTo(root) && !cover->isWindow())
                    shown -= QRect(cover->mapTo(root, QPoint(0, 0)), cover->size());
            }
        }
        QRect largest;
        for (const QRect& part : shown) {
            if (part.width() * part.height() > largest.width() * largest.height())
                largest = part;
        }
        if (largest.height() < 6 || largest.width() < 6)
            continue;
        found.push_back({text, largest});
    }
    return found;
}

// The texts of `root` in `picture` (a picture of `root`, or of the screen
// with `root` at `offset`) that read below `least`, each with its ratio.
inline std::vector<std::string> textsBelow(QWidget* root, const QImage& picture, double least = 4.5,
    QPoint offset = QPoint(0, 0), const TextOf& textOf = {})
{
    std::vector<std::string> failing;
    for (const auto& [text, area] : shownTexts(root, textOf)) {
        double ratio = textContrast(picture, area.translated(offset));
        if (ratio < least)
            failing.push_back("\"" + text.toStdString() + "\": " + std::to_string(ratio));
    }
    return failing;
}

} // namespace mirel::notch::testing
