#pragma once
// WCAG's contrast ratio, and how well the text in a part of a picture
// reads against what it is drawn on: a picture of a view, or of the screen.

#include <algorithm>
#include <cmath>
#include <map>

#include <QColor>
#include <QImage>
#include <QRect>

namespace mirel::notch::testing {

// WCAG's contrast ratio of two opaque colours.
inline double contrastRatio(QColor a, QColor b)
{
    auto luminance = [](QColor c) {
        auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    double l1 = luminance(a), l2 = luminance(b);
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

// The contrast of the text in `area` of a picture: its most common colour
// is the background, the pixel farthest from it the core of a glyph.
inline double textContrast(const QImage& image, QRect area)
{
    area &= image.rect();
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    }
    if (counts.empty())
        return 1;
    QColor background(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
        return a.second < b.second;
    })->first);
    double best = 1;
    for (auto& [pixel, count] : counts)
        best = std::max(best, contrastRatio(background, QColor(pixel)));
    return best;
}

} // namespace mirel::notch::testing
