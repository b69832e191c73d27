#pragma once
// Pictures of an X screen as a test's X client reads them, and waits until
// what shows holds still.

#include <chrono>
#include <optional>
#include <thread>

#include <QImage>
#include <QRect>

#include "native/notch/testing/Snapshot.h"
#include "tests/support/x11_desk.h"

namespace mirel::notch::testing {

// The screen's pixels in `area`; a null picture when the server gives none.
inline QImage capture(mirel::testing::X11Desk& desk, const QRect& area)
{
    auto rgb = desk.pixels(area.x(), area.y(), area.width(), area.height());
    QImage image(area.size(), QImage::Format_RGB32);
    if (rgb.size() != std::size_t(area.width()) * std::size_t(area.height()))
        return {};
    for (int row = 0; row < area.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int column = 0; column < area.width(); ++column)
            line[column] = QRgb(rgb[std::size_t(row * area.width() + column)] | 0xff000000u);
    }
    return image;
}

// Waits until `area` differs from `before` (when given) and then holds
// still for a few frames; the picture it settled on. A `tolerance` lets a
// small share of pixels move (a spinner) while it holds still.
inline std::optional<QImage> settled(
    mirel::testing::X11Desk& desk, const QRect& area, const QImage& before = {}, double tolerance = 0)
{
    using namespace std::chrono_literals;
    QImage last;
    int still = 0;
    auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
        QImage now = capture(desk, area);
        if (!before.isNull() && now == before) {
            std::this_thread::sleep_for(30ms);
            continue;
        }
        bool same = now == last || (tolerance > 0 && !last.isNull() && snapshotDifference(now, last) < tolerance);
        still = same ? still + 1 : 0;
        if (still >= 3)
            return now;
        last = now;
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

} // namespace mirel::notch::testing
