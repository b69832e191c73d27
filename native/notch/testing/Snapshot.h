#pragma once
// Pictures of views for review and for comparison with tests/snapshots/:
// each is saved under the build folder; the compared ones must match their
// reference within a tolerance (MIREL_UPDATE_SNAPSHOTS=1 rewrites them).

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QImage>

#include <gtest/gtest.h>

namespace mirel::notch::testing {

// The share of pixels whose channels differ by more than 48 of 255.
inline double snapshotDifference(const QImage& first, const QImage& second)
{
    QImage a = first.convertToFormat(QImage::Format_ARGB32);
    QImage b = second.convertToFormat(QImage::Format_ARGB32);
    if (a.size() != b.size())
        return 1;
    qint64 off = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                std::abs(qBlue(p) - qBlue(q))});
            if (d > 48)
                ++off;
        }
    }
    return double(off) / double(a.width() * a.height());
}

// Saves `image` as `folder`/`name`.png; with a reference folder, compares it.
inline void recordSnapshot(const std::filesystem::path& folder, const std::string& name, const QImage& image,
    const std::filesystem::path& references = {})
{
    std::filesystem::create_directories(folder);
    auto out = folder / (name + ".png");
    ASSERT_TRUE(image.save(QString::fromStdString(out.string())));
    if (references.empty())
        return;
    auto reference = references / (name + ".png");
    if (std::getenv("MIREL_UPDATE_SNAPSHOTS")) {
        image.save(QString::fromStdString(reference.string()));
        return;
    }
    QImage expected(QString::fromStdString(reference.string()));
    ASSERT_FALSE(expected.isNull()) << "no reference " << reference;
    // Antialiasing and glyph rasterising may differ a little between
    // builds of the libraries; layout, clipping and colours may not.
    EXPECT_LT(snapshotDifference(image, expected), 0.01) << name << " differs from its reference; see " << out;
}

} // namespace mirel::notch::testing
