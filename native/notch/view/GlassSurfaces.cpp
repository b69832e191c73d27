#include "native/notch/view/GlassSurfaces.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QPainterPath>

#include "native/notch/view/PaintBasics.h"

namespace mirel::notch {
namespace {

constexpr double kUnixAt2001 = 978307200;

// An inner stroke: the pen centred half its width inside the edge.
void strokeInside(QPainter& painter, const QRectF& rect, double radius, const QBrush& brush, double width)
{
    double inset = width / 2;
    painter.setPen(QPen(brush, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
}

// A blur of about `sigma` points of standard deviation, as three box blurs
// in each direction over a premultiplied image (the sum of three boxes is
// close to a Gaussian).
void blurImage(QImage& image, int sigma)
{
    const int width = image.width(), height = image.height();
    if (width == 0 || height == 0 || sigma <= 0)
        return;
    const int radius = sigma; // a box of 2r+1 three times has a deviation of about r
    std::vector<QRgb> line(std::size_t(std::max(width, height)));
    auto pass = [&](int count, int length, auto pixel) {
        for (int n = 0; n < count; ++n) {
            for (int i = 0; i < length; ++i)
                line[std::size_t(i)] = *pixel(n, i);
            int sum[4] = {0, 0, 0, 0};
            auto add = [&](int i, int sign) {
                if (i < 0 || i >= length)
                    return;
                QRgb c = line[std::size_t(i)];
                sum[0] += sign * qAlpha(c), sum[1] += sign * qRed(c), sum[2] += sign * qGreen(c),
                    sum[3] += sign * qBlue(c);
            };
            for (int i = -radius; i <= radius; ++i)
                add(i, 1);
            const int box = 2 * radius + 1;
            for (int i = 0; i < length; ++i) {
                *pixel(n, i) = qRgba(sum[1] / box, sum[2] / box, sum[3] / box, sum[0] / box);
                add(i - radius, -1);
                add(i + radius + 1, 1);
            }
        }
    };
    auto at = [&image](int x, int y) { return reinterpret_cast<QRgb*>(image.scanLine(y)) + x; };
    for (int round = 0; round < 3; ++round) {
        pass(height, width, [&](int y, int x) { return at(x, y); });
        pass(width, height, [&](int x, int y) { return at(x, y); });
    }
}

} // namespace

QConicalGradient clockwiseGradient(QPointF centre, double startDegrees, const std::vector<GradientStop>& stops)
{
    QConicalGradient gradient(centre, -startDegrees);
    for (const auto& stop : stops)
        gradient.setColorAt(1 - stop.position, stop.color);
    return gradient;
}

double secondsSince2001(double unixSeconds)
{
    return unixSeconds - kUnixAt2001;
}

double beamAngle(double unixSeconds, bool reduceMotion)
{
    if (reduceMotion)
        return 90;
    return std::fmod(secondsSince2001(unixSeconds), 6.0) * 60;
}

double iconGradientAngle(double unixSeconds, bool reduceMotion)
{
    if (reduceMotion)
        return 0;
    return std::fmod(secondsSince2001(unixSeconds), 8.0) * 45;
}

void paintPromptGlass(QPainter& painter, const QRectF& rect, const Theme& theme, bool active, double beamDegrees)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    double radius = theme.composerRadius;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(theme.dark ? 0.16f : 0.97f, theme.dark ? 0.16f : 0.97f,
        theme.dark ? 0.16f : 0.97f));
    painter.drawRoundedRect(rect, radius, radius);
    strokeInside(painter, rect, radius, withOpacity(theme.primary, 0.06), 0.5);
    if (active) {
        auto gradient = clockwiseGradient(rect.center(), beamDegrees,
            {{0, Qt::transparent}, {0.76, Qt::transparent}, {0.82, withOpacity(theme.beamPurple, 0.15)},
                {0.94, withOpacity(theme.beamPurple, 0.9)}, {0.97, withOpacity(theme.beamPink, 0.95)},
                {1, Qt::transparent}});
        painter.setClipPath(roundedPath(rect, radius));
        // The glow: a 5-point inner stroke, blurred, at 0.55. It is blurred
        // for real, in a layer of the row's size: stacked wider strokes
        // stand in badly, as a hard band that reads as a smear when still.
        double scale = painter.device()->devicePixelRatioF();
        QImage glow((rect.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        glow.fill(Qt::transparent);
        {
            QPainter layer(&glow);
            layer.setRenderHint(QPainter::Antialiasing);
            layer.scale(scale, scale);
            layer.translate(-rect.topLeft());
            strokeInside(layer, rect, radius, gradient, 5);
        }
        blurImage(glow, int(std::lround(4 * scale)));
        glow.setDevicePixelRatio(scale);
        painter.setOpacity(0.55);
        painter.drawImage(rect.topLeft(), glow);
        painter.setOpacity(1);
        strokeInside(painter, rect, radius, gradient, 1);
    }
    painter.restore();
}

void paintFrostedGlass(QPainter& painter, const QRectF& rect, double radius, const Theme& theme)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.material);
    painter.drawRoundedRect(rect, radius, radius);
    painter.setBrush(withOpacity(theme.primary, 0.025));
    painter.drawRoundedRect(rect, radius, radius);
    strokeInside(painter, rect, radius, QColor::fromRgbF(1, 1, 1, 0.22f), 0.5);
    painter.restore();
}

const QImage& widgetIconImage()
{
    static const QImage image = [] {
        QDir resources(QCoreApplication::applicationDirPath());
        QImage loaded(resources.filePath(QStringLiteral("../Resources/MirelWidgetIcon.png")));
        if (loaded.isNull())
            loaded = QImage(QStringLiteral(MIREL_NOTCH_DEV_ICON));
        return loaded;
    }();
    return image;
}

void paintWidgetIcon(QPainter& painter, const QRectF& rect, const QImage& image, const Theme& theme, bool active,
    double gradientDegrees)
{
    if (image.isNull())
        return;
    // The image is only a mask: its alpha shapes what the colour fills.
    QSize pixels = (rect.size() * painter.device()->devicePixelRatioF()).toSize();
    QImage mask = image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage layer(mask.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        if (active) {
            QColor purple = theme.beamPurple;
            std::vector<QColor> colours = {purple, theme.beamPink, QColor(255, 159, 10), QColor(255, 214, 10),
                QColor(0, 199, 190), QColor(50, 173, 230), purple};
            std::vector<GradientStop> stops;
            for (std::size_t i = 0; i < colours.size(); ++i)
                stops.push_back({double(i) / double(colours.size() - 1), colours[i]});
            p.fillRect(layer.rect(), clockwiseGradient(QRectF(layer.rect()).center(), gradientDegrees, stops));
        } else {
            p.fillRect(layer.rect(), theme.tertiary);
        }
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, mask);
    }
    layer.setDevicePixelRatio(painter.device()->devicePixelRatioF());
    QSizeF drawn = QSizeF(layer.size()) / layer.devicePixelRatio();
    QPointF at(rect.center().x() - drawn.width() / 2, rect.center().y() - drawn.height() / 2);
    painter.save();
    if (active) {
        // The glow under the icon, standing in for a blur of radius 3.
        painter.setOpacity(0.65 * 0.5);
        for (QPointF d : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
            painter.drawImage(at + d, layer);
        painter.setOpacity(1);
    }
    painter.drawImage(at, layer);
    painter.restore();
}

} // namespace mirel::notch
