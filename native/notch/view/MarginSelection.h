#pragma once
// Text views select from the margin beside a line, and so does the reply:
// a press in the card's margin (or beside the text where the card's
// content leaves room) at the height of a line of the reply's text starts
// a selection at that line's nearest character, and the drag that follows
// extends it as one begun on the text.

#include <initializer_list>
#include <vector>

#include <QObject>
#include <QPoint>
#include <QPointer>

class QWidget;

namespace mirel::notch {

class TextBlock;

class MarginSelection final : public QObject {
public:
    // Presses that land on one of `margins` itself (not on a view inside
    // it) select in the text blocks of `reply` that show through
    // `viewport`. Lives as long as the first of `margins`.
    MarginSelection(std::initializer_list<QWidget*> margins, QWidget& reply, QWidget& viewport);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The text block that shows a line at the height of `global`, the one
    // nearest across when several do; none beside no line.
    TextBlock* lineBeside(QPoint global) const;

    std::vector<QWidget*> margins_;
    QWidget& reply_;
    QWidget& viewport_;
    // The block a press in the margin is selecting in, until the release.
    QPointer<TextBlock> selecting_;
};

} // namespace mirel::notch
