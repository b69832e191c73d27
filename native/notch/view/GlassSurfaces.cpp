#include "native/notch/view/GlassSurfaces.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QCoreApplication>
#include <QPainterPath>

#include "native/notch/WidgetResources.h"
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

namespace {

// The beam's colours along its turn; all but the last quarter is clear.
std::vector<GradientStop> beamStops(const Theme& theme)
{
    return {{0, Qt::transparent}, {0.76, Qt::transparent}, {0.82, withOpacity(theme.beamPurple, 0.15)},
        {0.94, withOpacity(theme.beamPurple, 0.9)}, {0.97, withOpacity(theme.beamPink, 0.95)}, {1, Qt::transparent}};
}

// Where the beam's colours begin, as a share of the turn before its start.
constexpr double kBeamLitShare = 1 - 0.76;
// The glow: a 5-point inner stroke blurred by about 4 points, so light
// reaches a little over 3 times that far from the stroke.
constexpr double kGlowStroke = 5;
constexpr int kGlowBlur = 4;
constexpr double kGlowReach = kGlowStroke + 3 * kGlowBlur;
constexpr double kGlowOpacity = 0.55;
// The beam's colours are looked up in steps of a quarter of a degree.
constexpr int kTurnSteps = 1440;

} // namespace

void PromptGlass::prepare(const QRectF& rect, double scale, const Theme& theme)
{
    Pictures wanted{(rect.size() * scale).toSize(), scale, theme.dark};
    if (wanted == kept_ && !glass_.isNull())
        return;
    kept_ = wanted;
    const QRectF local(QPointF(0, 0), rect.size());
    const double radius = theme.composerRadius;
    auto layerOf = [&] {
        QImage image(wanted.pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    };

    glass_ = layerOf();
    {
        QPainter layer(&glass_);
        layer.setRenderHint(QPainter::Antialiasing);
        layer.scale(scale, scale);
        layer.setPen(Qt::NoPen);
        layer.setBrush(theme.dark ? theme.glassDark : theme.glassLight);
        layer.drawRoundedRect(local, radius, radius);
        strokeInside(layer, local, radius, withOpacity(theme.primary, 0.06), 0.5);
    }
    glass_.setDevicePixelRatio(scale);

    // Where the beam shows, as coverage: its glow, a 5-point inner stroke
    // blurred for real and seen at 0.55, under its 1-point inner stroke,
    // both inside the glass. A frame colours this with the beam's gradient.
    QImage glow = layerOf();
    {
        QPainter layer(&glow);
        layer.setRenderHint(QPainter::Antialiasing);
        layer.scale(scale, scale);
        strokeInside(layer, local, radius, Qt::white, kGlowStroke);
    }
    blurImage(glow, int(std::lround(kGlowBlur * scale)));
    // Each pixel's place on the beam's turn, clockwise from three o'clock,
    // in steps of the colour table.
    const QPointF centre = QPointF(wanted.pixels.width(), wanted.pixels.height()) / 2;
    turnSteps_.resize(std::size_t(wanted.pixels.width()) * std::size_t(wanted.pixels.height()));
    for (int y = 0; y < wanted.pixels.height(); ++y) {
        for (int x = 0; x < wanted.pixels.width(); ++x) {
            double degrees = std::atan2(y + 0.5 - centre.y(), x + 0.5 - centre.x()) * 180 / M_PI;
            int step = int(std::lround(degrees / 360 * kTurnSteps));
            turnSteps_[std::size_t(y) * std::size_t(wanted.pixels.width()) + std::size_t(x)]
                = std::uint16_t(((step % kTurnSteps) + kTurnSteps) % kTurnSteps);
        }
    }
    // The beam's colours along its turn, as Qt blends the stops.
    QImage turn(kTurnSteps, 1, QImage::Format_ARGB32_Premultiplied);
    {
        QLinearGradient along(0, 0, kTurnSteps, 0);
        for (const GradientStop& stop : beamStops(theme))
            along.setColorAt(stop.position, stop.color);
        QPainter layer(&turn);
        layer.setCompositionMode(QPainter::CompositionMode_Source);
        layer.fillRect(turn.rect(), along);
    }
    beamColours_.assign(reinterpret_cast<const QRgb*>(turn.constScanLine(0)),
        reinterpret_cast<const QRgb*>(turn.constScanLine(0)) + kTurnSteps);

    beamCoverage_ = layerOf();
    {
        QPainter layer(&beamCoverage_);
        layer.setOpacity(kGlowOpacity);
        layer.drawImage(QPointF(0, 0), glow);
        layer.setOpacity(1);
        layer.setRenderHint(QPainter::Antialiasing);
        layer.scale(scale, scale);
        strokeInside(layer, local, radius, Qt::white, 1);
        layer.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        layer.fillPath(roundedPath(local, radius), Qt::white);
    }
    // The beam lights a band along the edge: how deep it reaches, from the
    // picture itself, so nothing it shows is ever left out of a frame.
    beamReach_ = 0;
    const int width = beamCoverage_.width(), height = beamCoverage_.height();
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(beamCoverage_.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            if (qAlpha(row[x]) != 0)
                beamReach_ = std::max(beamReach_, std::min({x, y, width - 1 - x, height - 1 - y}) + 1);
        }
    }
}

void PromptGlass::paint(QPainter& painter, const QRectF& rect, const Theme& theme, bool active, double beamDegrees)
{
    const double scale = painter.device()->devicePixelRatioF();
    prepare(rect, scale, theme);
    painter.drawImage(rect.topLeft(), glass_);
    if (!active)
        return;
    QRectF lit = beamBounds(rect, beamDegrees);
    if (lit.isEmpty())
        return;
    // This frame's colours where the beam shows, in device pixels, over the
    // lit part only: each pixel's colour is looked up by its place on the
    // turn, so a frame costs a table lookup a pixel, not an angle.
    QRect pixels = QRectF((lit.topLeft() - rect.topLeft()) * scale, lit.size() * scale)
                       .toAlignedRect()
                       .intersected(beamCoverage_.rect());
    if (frame_.size() != pixels.size())
        frame_ = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    const int start = int(std::lround(beamDegrees / 360 * kTurnSteps));
    const int width = beamCoverage_.width();
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* coverage = reinterpret_cast<const QRgb*>(beamCoverage_.constScanLine(pixels.top() + y)) + pixels.left();
        const std::uint16_t* steps = turnSteps_.data() + std::size_t(pixels.top() + y) * std::size_t(width) + pixels.left();
        auto* out = reinterpret_cast<QRgb*>(frame_.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            int alpha = qAlpha(coverage[x]);
            if (alpha == 0) {
                out[x] = 0;
                continue;
            }
            int step = ((steps[x] - start) % kTurnSteps + kTurnSteps) % kTurnSteps;
            QRgb colour = beamColours_[std::size_t(step)];
            out[x] = qRgba(qRed(colour) * alpha / 255, qGreen(colour) * alpha / 255, qBlue(colour) * alpha / 255,
                qAlpha(colour) * alpha / 255);
        }
    }
    frame_.setDevicePixelRatio(scale);
    painter.drawImage(rect.topLeft() + QPointF(pixels.topLeft()) / scale, frame_);
}

QRegion PromptGlass::beamRegion(const QRectF& rect, double beamDegrees) const
{
    QRegion lit(beamBounds(rect, beamDegrees).toAlignedRect());
    if (kept_.scale <= 0 || (rect.size() * kept_.scale).toSize() != kept_.pixels || beamReach_ <= 0)
        return lit; // not painted at this size yet: the middle is not known
    // The middle's whole pixels only, so a partly lit pixel is drawn again.
    const double reach = beamReach_ / kept_.scale;
    const QRectF middle = rect.adjusted(reach, reach, -reach, -reach);
    if (middle.width() < 1 || middle.height() < 1)
        return lit;
    const QPoint topLeft(int(std::ceil(middle.left())), int(std::ceil(middle.top())));
    const QPoint bottomRight(int(std::floor(middle.right())) - 1, int(std::floor(middle.bottom())) - 1);
    return lit - QRegion(QRect(topLeft, bottomRight));
}

QRectF PromptGlass::beamBounds(const QRectF& rect, double beamDegrees)
{
    // The lit part of the turn runs clockwise up to the start angle (y
    // downwards): a wedge from the centre, whose rays leave the row on its
    // edge; its bounds are those of the centre and the points where rays a
    // few degrees apart leave the row, and the glow reaches around them.
    constexpr double kStep = 5;
    const double span = kBeamLitShare * 360;
    const QPointF centre = rect.center();
    const double halfWidth = rect.width() / 2, halfHeight = rect.height() / 2;
    if (halfWidth <= 0 || halfHeight <= 0)
        return {};
    double left = centre.x(), right = centre.x(), top = centre.y(), bottom = centre.y();
    for (double at = beamDegrees - span;; at = std::min(at + kStep, beamDegrees)) {
        double radians = at * M_PI / 180;
        double dx = std::cos(radians), dy = std::sin(radians);
        // How far the ray runs before it leaves the row.
        double reach = std::min(std::abs(dx) > 1e-9 ? halfWidth / std::abs(dx) : INFINITY,
            std::abs(dy) > 1e-9 ? halfHeight / std::abs(dy) : INFINITY);
        QPointF edge = centre + QPointF(dx, dy) * reach;
        left = std::min(left, edge.x()), right = std::max(right, edge.x());
        top = std::min(top, edge.y()), bottom = std::max(bottom, edge.y());
        if (at >= beamDegrees)
            break;
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom))
        .adjusted(-kGlowReach, -kGlowReach, kGlowReach, kGlowReach)
        .intersected(rect);
}

void paintPromptGlass(QPainter& painter, const QRectF& rect, const Theme& theme, bool active, double beamDegrees)
{
    PromptGlass().paint(painter, rect, theme, active, beamDegrees);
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
    strokeInside(painter, rect, radius, theme.frostedEdge, 0.5);
    painter.restore();
}

const QImage& widgetIconImage()
{
    static const QImage image = [] {
        auto file = widgetResourceFolder(QCoreApplication::applicationDirPath().toStdString()) / "MirelWidgetIcon.png";
        QImage loaded(QString::fromStdString(file.string()));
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
    // The image is only a mask: its alpha shapes what the colour fills. It
    // is scaled once per size: the icon is drawn with every frame of its
    // turning colours.
    QSize pixels = (rect.size() * painter.device()->devicePixelRatioF()).toSize();
    static thread_local struct {
        qint64 image = 0;
        QSize pixels;
        QImage mask;
    } scaled;
    if (scaled.image != image.cacheKey() || scaled.pixels != pixels) {
        scaled.mask = image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        scaled.image = image.cacheKey();
        scaled.pixels = pixels;
    }
    const QImage& mask = scaled.mask;
    QImage layer(mask.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        if (active) {
            QColor purple = theme.beamPurple;
            std::vector<QColor> colours = {
                purple, theme.beamPink, theme.iconOrange, theme.iconYellow, theme.iconTeal, theme.iconCyan, purple};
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
