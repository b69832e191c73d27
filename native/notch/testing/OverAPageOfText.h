#pragma once
// What the open widget draws, seen over a window below that shows a page
// of text: where each part is (found first over one colour), and whether
// anything of the page shows through it. A part hides the page when its
// pixels stay the same as the page's text moves beneath it.
// Xlib's macros come with it: include it after Qt's headers.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QPainterPath>
#include <QRect>
#include <QRegion>
#include <QSize>

#include "native/notch/testing/CardOnScreen.h"
#include "native/notch/testing/ScreenPictures.h"
#include "tests/support/x11_desk.h"

namespace mirel::notch::testing {

// A part of the widget on the screen: its name for a failure's reader, and
// the pixels that are its own (clear of its antialiased edge).
struct DrawnPart {
    std::string name;
    QRegion inside;
};

// The inside of a rounded part drawn in `rect` with corners of `radius`,
// `inset` pixels in from its edge.
inline QRegion insideRounded(const QRect& rect, double radius, int inset = 2)
{
    QPainterPath path;
    const QRectF in = QRectF(rect).adjusted(inset, inset, -inset, -inset);
    const double r = std::max(0.0, std::min({radius - inset, in.width() / 2, in.height() / 2}));
    path.addRoundedRect(in, r, r);
    return QRegion(path.toFillPolygon().toPolygon());
}

// The span of rows and columns that the widget draws around `at`, where
// the screen differs from the window below 300 to the left (the window
// below shows one colour on each row): the prompt row around a point on
// it. None where nothing is drawn.
inline std::optional<QRect> drawnAround(mirel::testing::X11Desk& screen, QSize size, QPoint at)
{
    constexpr int kBeside = 300;
    QImage column = capture(screen, QRect(at.x(), 0, 1, size.height()));
    QImage besides = capture(screen, QRect(at.x() - kBeside, 0, 1, size.height()));
    if (column.isNull() || besides.isNull())
        return std::nullopt;
    auto drawn = [&](int y) { return column.pixel(0, y) != besides.pixel(0, y); };
    if (!drawn(at.y()))
        return std::nullopt;
    int top = at.y(), bottom = at.y();
    while (top > 0 && drawn(top - 1))
        --top;
    while (bottom < size.height() - 1 && drawn(bottom + 1))
        ++bottom;
    QImage line = capture(screen, QRect(0, at.y(), size.width(), 1));
    const QRgb below = line.pixel(at.x() - kBeside, 0);
    int left = at.x(), right = at.x();
    while (left > 0 && line.pixel(left - 1, 0) != below)
        --left;
    while (right < size.width() - 1 && line.pixel(right + 1, 0) != below)
        ++right;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// The box of what is drawn in `area` over a window below of one colour
// (`below`, 0xRRGGBB): the glyphs of a line of text and whatever stands
// behind them. None when nothing is.
inline std::optional<QRect> drawnIn(mirel::testing::X11Desk& screen, const QRect& area, unsigned long below)
{
    QImage picture = capture(screen, area);
    if (picture.isNull())
        return std::nullopt;
    QRect box;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if ((picture.pixel(x, y) & 0xffffffu) != below)
                box |= QRect(x, y, 1, 1);
        }
    }
    if (box.isEmpty())
        return std::nullopt;
    return box.translated(area.topLeft());
}

// How the parts of the widget fare over the page of text: for each part,
// how many of its pixels changed when the page's text moved, and by how
// much at most (0 to 255 in a channel).
struct ShowThrough {
    std::string part;
    int changed = 0;
    int most = 0;
};

inline std::vector<ShowThrough> showThrough(
    const QImage& first, const QImage& second, QPoint origin, const std::vector<DrawnPart>& parts)
{
    std::vector<ShowThrough> found;
    for (const DrawnPart& part : parts) {
        ShowThrough seen{part.name};
        for (const QRect& rect : part.inside.translated(-origin)) {
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                for (int x = rect.left(); x <= rect.right(); ++x) {
                    if (!first.valid(x, y) || !second.valid(x, y))
                        continue;
                    const QRgb a = first.pixel(x, y), b = second.pixel(x, y);
                    const int difference = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                        std::abs(qBlue(a) - qBlue(b))});
                    if (difference > 0)
                        ++seen.changed;
                    seen.most = std::max(seen.most, difference);
                }
            }
        }
        found.push_back(seen);
    }
    return found;
}

// The parts through which the page showed, said for a failure's reader;
// empty when none did. A change of 2 in a channel is rounding, not text.
inline std::string partsShowingThePage(const std::vector<ShowThrough>& seen)
{
    constexpr int kRounding = 2;
    std::string said;
    for (const ShowThrough& part : seen) {
        if (part.most > kRounding)
            said += part.part + ": " + std::to_string(part.changed) + " pixels changed, by up to "
                + std::to_string(part.most) + "; ";
    }
    return said;
}

} // namespace mirel::notch::testing
