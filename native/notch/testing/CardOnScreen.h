#pragma once
// The open widget's card as the screen shows it, found from its pixels the
// way a user's eye finds it: below the prompt row, centred at the top of
// the screen, set off from whatever window is below it.

#include <chrono>
#include <optional>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include "native/notch/testing/ScreenPictures.h"
#include "tests/support/wait_for.h"

namespace mirel::notch::testing {

// The card's drawn rectangle: down the screen's middle from `promptRow`, a
// row through the prompt row, the window below shows for a few rows, then
// the card; its left and right edges are found on its middle row. The
// window below is what each row shows well beside the widget, so a window
// of one colour under the widget (or one with a title bar) is told apart
// row by row. None while no card shows.
inline std::optional<QRect> drawnCard(mirel::testing::X11Desk& desk, QSize screen, int promptRow)
{
    constexpr int kBeside = 300; // from the middle of the screen: beside any card
    const int middle = screen.width() / 2;
    QImage column = capture(desk, QRect(middle, 0, 1, screen.height()));
    QImage besides = capture(desk, QRect(middle - kBeside, 0, 1, screen.height()));
    if (column.isNull() || besides.isNull())
        return std::nullopt;
    auto drawn = [&](int y) { return column.pixel(0, y) != besides.pixel(0, y); };
    int y = promptRow;
    auto skip = [&](bool whileDrawn) {
        while (y < screen.height() && drawn(y) == whileDrawn)
            ++y;
    };
    skip(true); // the rest of the prompt row
    skip(false); // between it and the card
    if (y >= screen.height())
        return std::nullopt;
    const int top = y;
    skip(true);
    const int bottom = y - 1;
    const int row = (top + bottom) / 2;
    QImage line = capture(desk, QRect(0, row, screen.width(), 1));
    const QRgb below = line.pixel(middle - kBeside, 0);
    int left = middle - kBeside, right = middle + kBeside;
    while (left < middle && line.pixel(left, 0) == below)
        ++left;
    while (right > middle && line.pixel(right, 0) == below)
        --right;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Whether `card` shows a reply: its text, white, on the card's left side
// below its round corners. The sent prompt's bubble is on the right, and
// the line that stands for the reply while it is awaited is grey.
inline bool showsReplyText(mirel::testing::X11Desk& desk, const QRect& card)
{
    constexpr int kBesideTheCorner = 14;
    constexpr int kBelowTheCorner = 32;
    QImage side = capture(desk,
        QRect(card.left() + kBesideTheCorner, card.top() + kBelowTheCorner, card.width() / 2 - kBesideTheCorner,
            card.height() - 2 * kBelowTheCorner));
    for (int y = 0; y < side.height(); ++y) {
        for (int x = 0; x < side.width(); ++x) {
            const QRgb pixel = side.pixel(x, y);
            if (qRed(pixel) > 235 && qGreen(pixel) > 235 && qBlue(pixel) > 235)
                return true;
        }
    }
    return false;
}

// The card once `answer` has sent the widget its reply and the card has
// drawn it, grown to its full height. Answered only once the card waiting
// for it shows: until then the screen may still show the exchange before,
// whose card would pass for this one's. None when it does not show.
template <typename Answer>
std::optional<QRect> answeredCard(mirel::testing::X11Desk& desk, QSize screen, int promptRow, const Answer& answer)
{
    using namespace std::chrono_literals;
    std::optional<QRect> card;
    auto shown = [&](bool replied) {
        return mirel::testing::waitFor(
            [&] { return (card = drawnCard(desk, screen, promptRow)) && showsReplyText(desk, *card) == replied; },
            15s);
    };
    if (!shown(false) || !answer() || !shown(true))
        return std::nullopt;
    const int top = promptRow + 25;
    if (!settled(desk, QRect(screen.width() / 2 - 250, top, 500, screen.height() - top)))
        return std::nullopt;
    return drawnCard(desk, screen, promptRow);
}

// A point on the first glyph of the reply's first line in `card`: the
// first row below the card's round corner whose left side shows something
// other than the card's fill (the sent prompt's bubble is on the right).
inline std::optional<QPoint> replyTextStart(mirel::testing::X11Desk& desk, const QRect& card)
{
    constexpr int kSide = 120;
    constexpr int kBelowTheCorner = 32;
    QImage side = capture(desk, QRect(card.left(), card.top(), kSide, card.height()));
    for (int y = kBelowTheCorner; y < side.height() - kBelowTheCorner; ++y) {
        const QRgb fill = side.pixel(8, y);
        for (int x = 14; x < kSide; ++x) {
            if (side.pixel(x, y) != fill)
                return QPoint(card.left() + x + 1, card.top() + y + 5);
        }
    }
    return std::nullopt;
}

} // namespace mirel::notch::testing
