#pragma once
// The open widget's conversation card as a test's X client sees it on a
// 1280 × 800 screen whose desktop has one colour (`kDesktop`, given with
// `X11Desk::colourBelow`): where the surface and the card's content sit,
// the sent prompt's bubble, the first line of the reply below it and the
// bubble's Copy button. Found in the pixels, as the user sees them.
// Xlib's macros come with it: include it after Qt's headers.

#include <chrono>
#include <cstddef>
#include <optional>
#include <thread>
#include <vector>

#include <QPoint>

#include "tests/support/x11_desk.h"

namespace mirel::notch::testing {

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
