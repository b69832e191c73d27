#pragma once
// The open widget's conversation card as a test's X client sees it, found
// in the pixels as the user's eye finds it. Over any window: the card's
// rectangle, set off from whatever is below it, the card once it shows a
// reply, and the reply's first glyph. On a 1280 × 800 screen whose desktop
// has one colour (`kDesktop`, given with `X11Desk::colourBelow`): where the
// surface and the card's content sit, the sent prompt's bubble, the first
// line of the reply below it and the bubble's Copy button.
// Xlib's macros come with it: include it after Qt's headers.

#include <chrono>
#include <cstddef>
#include <optional>
#include <thread>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include "native/notch/testing/ScreenPictures.h"
#include "tests/support/wait_for.h"
#include "tests/support/x11_desk.h"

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

// Clicks on the card by its edge and just beside it, each with whether it
// reaches the window below: the widget's window is no larger than what it
// draws.
struct ClickBesideTheCard {
    const char* where;
    QPoint at;
    bool reachesBelow;
};
inline std::vector<ClickBesideTheCard> clicksOnAndBesideTheCard(const QRect& card)
{
    return {
        {"on the card, by its left edge", {card.left() + 4, card.center().y()}, false},
        {"left of the card", {card.left() - 5, card.center().y()}, true},
        {"right of the card", {card.right() + 5, card.center().y()}, true},
        {"below the card", {card.left() + 30, card.bottom() + 5}, true},
    };
}

// On the screen whose desktop has one colour.
inline constexpr int kCardScreenWidth = 1280;
inline constexpr int kCardScreenHeight = 800;
inline constexpr unsigned long kDesktop = 0x2a7f62;
// The open widget's surface: 372 wide, centred. Its column keeps 14 from
// each side and the card 18 more around its content.
inline constexpr int kSurfaceLeft = kCardScreenWidth / 2 - 186;
inline constexpr int kSurfaceRight = kCardScreenWidth / 2 + 186;
inline constexpr int kContentRight = kSurfaceRight - 14 - 18;
// Inside the bubble's right margin (the bubble ends where the content
// does), and the card's own padding beside it.
inline constexpr int kInBubbleX = kContentRight - 6;
inline constexpr int kCardPaddingX = kSurfaceRight - 14 - 9;
// The microphone, in the prompt row.
inline constexpr QPoint kMicrophone{789, 55};

inline unsigned long colourAt(const std::vector<unsigned long>& screen, int x, int y)
{
    return screen.at(std::size_t(y) * kCardScreenWidth + std::size_t(x)) & 0xffffff;
}

// The sent prompt's bubble on the screen: its first and last rows, found
// where the bubble's fill meets the card's padding beside it. Below the
// prompt row's middle come the rest of the composer, the desktop between
// it and the card, then the card.
struct BubbleRows {
    int top = -1;
    int bottom = -1;
    int height() const { return bottom - top + 1; }
    bool operator==(const BubbleRows&) const = default;
};

inline BubbleRows bubbleRows(mirel::testing::X11Desk& desk)
{
    auto screen = desk.pixels(0, 0, kCardScreenWidth, kCardScreenHeight);
    if (screen.size() != std::size_t(kCardScreenWidth) * kCardScreenHeight)
        return {};
    int y = kMicrophone.y();
    auto skipWhile = [&](auto holds) {
        while (y < kCardScreenHeight && holds(y))
            ++y;
    };
    skipWhile([&](int row) { return colourAt(screen, kCardPaddingX, row) != kDesktop; }); // the composer
    skipWhile([&](int row) { return colourAt(screen, kCardPaddingX, row) == kDesktop; }); // the gap
    // The card's top edge is round and blended; its fill shows a few rows
    // in, well before the bubble, which keeps the card's padding above it.
    y += 8;
    if (y >= kCardScreenHeight)
        return {};
    const unsigned long card = colourAt(screen, kCardPaddingX, y);
    auto inBubble = [&](int row) {
        return colourAt(screen, kCardPaddingX, row) == card && colourAt(screen, kInBubbleX, row) != card;
    };
    skipWhile([&](int row) { return !inBubble(row) && colourAt(screen, kCardPaddingX, row) == card; });
    if (y >= kCardScreenHeight || !inBubble(y))
        return {};
    BubbleRows rows{y, y};
    skipWhile(inBubble);
    rows.bottom = y - 1;
    return rows;
}

// The bubble once the widget has settled: the same rows twice in a row.
inline BubbleRows settledBubble(mirel::testing::X11Desk& desk)
{
    BubbleRows last;
    BubbleRows now;
    mirel::testing::waitFor(
        [&] {
            last = now;
            now = bubbleRows(desk);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return now.top >= 0 && now == last;
        },
        std::chrono::seconds(5));
    return now;
}

// A point on the first line of the reply, below the bubble: the first row
// under it where the reply's column holds something other than the card.
inline std::optional<QPoint> replyText(mirel::testing::X11Desk& desk, const BubbleRows& bubble)
{
    auto screen = desk.pixels(0, 0, kCardScreenWidth, kCardScreenHeight);
    for (int y = bubble.bottom + 1; y < kCardScreenHeight; ++y) {
        unsigned long card = colourAt(screen, kCardPaddingX, y);
        if (card == kDesktop)
            return std::nullopt;
        for (int x = kSurfaceLeft + 32; x < kSurfaceLeft + 200; ++x) {
            if (colourAt(screen, x, y) != card)
                return QPoint(x + 2, y + 5);
        }
    }
    return std::nullopt;
}

// The middle of the bubble's Copy button: the first of the two buttons
// (32 wide, 4 apart) at the content's right edge, 4 below the bubble.
inline QPoint sentCopyButton(const BubbleRows& bubble)
{
    return {kContentRight - 32 - 4 - 16, bubble.bottom + 1 + 4 + 16};
}

} // namespace mirel::notch::testing
