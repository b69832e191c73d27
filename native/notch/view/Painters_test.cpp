#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include "native/notch/view/GlassSurfaces.h"
#include "native/notch/view/IconShapes.h"

namespace mirel::notch {
namespace {

TEST(Painters, IconGridMapsIntoAnyRectangle)
{
    // A 24 by 24 rectangle at the origin reproduces the grid; others stretch it.
    QPainterPath grid = lineIconPath(LineIcon::Monitor, QRectF(0, 0, 24, 24));
    EXPECT_EQ(grid.boundingRect(), QRectF(2, 3, 20, 18));
    QPainterPath wide = lineIconPath(LineIcon::Monitor, QRectF(10, 20, 48, 24));
    EXPECT_EQ(wide.boundingRect(), QRectF(14, 23, 40, 18));
}

TEST(Painters, AnimationAnglesFollowTheClockUnlessMotionIsReduced)
{
    double at2001 = 978307200;
    struct Case {
        double seconds;
        bool reduce;
        double beam, icon;
    };
    const std::vector<Case> cases = {
        {at2001, false, 0, 0},
        {at2001 + 1.5, false, 90, 67.5},
        {at2001 + 6, false, 0, 270},
        {at2001 + 1.5, true, 90, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds - at2001);
        EXPECT_DOUBLE_EQ(beamAngle(c.seconds, c.reduce), c.beam);
        EXPECT_DOUBLE_EQ(iconGradientAngle(c.seconds, c.reduce), c.icon);
    }
}

QColor pixelAt(double startDegrees, QPoint point)
{
    // Red at the gradient's start, fading clockwise to clear after a quarter turn.
    QImage image(101, 101, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(image.rect(),
        clockwiseGradient(QPointF(50.5, 50.5), startDegrees,
            {{0, QColor(255, 0, 0)}, {0.24, QColor(255, 0, 0)}, {0.26, Qt::transparent}, {1, Qt::transparent}}));
    painter.end();
    return image.pixelColor(point);
}

TEST(Painters, ClockwiseGradientStartsWhereItSaysAndTurnsClockwise)
{
    // Start 0 is three o'clock; clockwise on screen (y down) reaches six o'clock next.
    EXPECT_EQ(pixelAt(0, {95, 60}).red(), 255); // just below three o'clock
    EXPECT_EQ(pixelAt(0, {60, 95}).red(), 255); // just right of six o'clock
    EXPECT_EQ(pixelAt(0, {95, 40}).alpha(), 0); // above three o'clock: before the start
    // Start 90 is six o'clock; nine o'clock comes a quarter turn later.
    EXPECT_EQ(pixelAt(90, {40, 95}).red(), 255);
    EXPECT_EQ(pixelAt(90, {95, 60}).alpha(), 0);
}

TEST(Painters, GlassBeamOnlyWhileActive)
{
    Theme theme = Theme::standard();
    auto paint = [&](bool active) {
        QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintPromptGlass(painter, QRectF(0, 0, 200, 40), theme, active, 90);
        painter.end();
        return image;
    };
    QImage idle = paint(false);
    QImage active = paint(true);
    EXPECT_NE(idle, active);
    // Inside, away from the edge, both are the plain fill.
    EXPECT_EQ(idle.pixelColor(100, 20), active.pixelColor(100, 20));
}

// The beam's glow is a soft light along the edge: nothing outside the row,
// and a few points inside it the glass shows through again.
TEST(Painters, BeamGlowStaysSoftAndInsideTheRow)
{
    Theme theme = Theme::standard();
    QImage image(240, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QRectF row(20, 20, 200, 40);
    paintPromptGlass(painter, row, theme, true, 90); // at rest: the head at the bottom, a little right of centre
    painter.end();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!row.adjusted(-0.5, -0.5, 0.5, 0.5).contains(QPointF(x + 0.5, y + 0.5))) {
                ASSERT_EQ(image.pixelColor(x, y).alpha(), 0) << x << "," << y;
            }
        }
    }
    QImage idle(240, 80, QImage::Format_ARGB32_Premultiplied);
    idle.fill(Qt::transparent);
    QPainter still(&idle);
    paintPromptGlass(still, row, theme, false, 90);
    still.end();
    auto distance = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    // Under the purple part of the beam the edge is lit, and the light
    // fades into the glass without a step: stacked hard bands, which read
    // as a smear in a still frame, would jump between neighbouring pixels.
    const int x = 20 + 108, bottom = 20 + 39;
    EXPECT_GT(distance(image.pixelColor(x, bottom), idle.pixelColor(x, bottom)), 60);
    for (int depth = 1; depth < 14; ++depth) {
        SCOPED_TRACE(depth);
        EXPECT_LE(distance(image.pixelColor(x, bottom - depth), image.pixelColor(x, bottom - depth - 1)), 20);
    }
    EXPECT_EQ(image.pixelColor(20 + 100, 20 + 20), idle.pixelColor(20 + 100, 20 + 20));
}

// A frame of the beam is drawn again only where it moved: every pixel that
// differs between two frames lies in the bounds of one of them, and in the
// band along the edge that the region of one of them keeps (the middle,
// which the glow never reaches, left out of it).
TEST(Painters, ABeamFrameChangesNothingOutsideItsBounds)
{
    Theme theme = Theme::standard();
    QRectF row(0, 0, 340, 40);
    PromptGlass glass;
    auto frame = [&](double degrees) {
        QImage image(680, 80, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        glass.paint(painter, row, theme, true, degrees);
        return image;
    };
    for (double degrees = 0; degrees < 360; degrees += 15) {
        SCOPED_TRACE(degrees);
        double next = degrees + 6; // a frame later: a 6 s turn at 30 frames a second
        QImage before = frame(degrees), after = frame(next);
        QRectF bounds = PromptGlass::beamBounds(row, degrees).united(PromptGlass::beamBounds(row, next));
        EXPECT_LT(bounds.width() * bounds.height(), row.width() * row.height()) << "a frame draws the whole row";
        QRegion region = glass.beamRegion(row, degrees) + glass.beamRegion(row, next);
        EXPECT_FALSE(region.contains(row.center().toPoint())) << "the middle is drawn again";
        int outside = 0, outsideRegion = 0;
        for (int y = 0; y < before.height(); ++y) {
            for (int x = 0; x < before.width(); ++x) {
                if (before.pixel(x, y) == after.pixel(x, y))
                    continue;
                outside += !bounds.contains(QPointF(x + 0.5, y + 0.5) / 2);
                outsideRegion += !region.contains(QPoint(x / 2, y / 2));
            }
        }
        EXPECT_EQ(outside, 0);
        EXPECT_EQ(outsideRegion, 0);
    }
}

} // namespace
} // namespace mirel::notch

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
