/*
 * Loads the compiled-in SVG symbols by name from the Qt resource path and draws any SVG as a
 * one-colour shape. `symbolRenderer` caches one renderer per name, including a null entry for a
 * missing or invalid file, so each name is parsed at most once. `hasMenuSymbol` and
 * `paintMenuSymbol` both go through that cache. `paintTemplateSvg` renders into an offscreen image
 * and keeps only the shape's coverage.
 */
#include "native/notch/menu/view/controls/MenuSymbols.h"

#include <map>
#include <memory>

#include <QFile>
#include <QImage>
#include <QSvgRenderer>

namespace mirel::notch {

namespace {

QString symbolPath(const QString& name)
{
    return QStringLiteral(":/menu-symbols/") + name + QStringLiteral(".svg");
}

// Parsed once per name; the menu lives on the main thread only.
QSvgRenderer* symbolRenderer(const QString& name)
{
    // A name that fails is stored as null, so the file is not checked or parsed again for that
    // name.
    static std::map<QString, std::unique_ptr<QSvgRenderer>> renderers;
    auto found = renderers.find(name);
    if (found != renderers.end())
        return found->second.get();
    std::unique_ptr<QSvgRenderer> renderer;
    if (QFile::exists(symbolPath(name))) {
        renderer = std::make_unique<QSvgRenderer>(symbolPath(name));
        if (!renderer->isValid())
            renderer.reset();
    }
    // `emplace` stores either the valid renderer or null and returns what it stored.
    return renderers.emplace(name, std::move(renderer)).first->second.get();
}

} // namespace

bool hasMenuSymbol(const QString& name)
{
    return symbolRenderer(name) != nullptr;
}

bool paintMenuSymbol(QPainter& painter, const QString& name, const QRectF& frame, const QColor& colour)
{
    QSvgRenderer* renderer = symbolRenderer(name);
    if (!renderer)
        return false;
    paintTemplateSvg(painter, *renderer, frame, colour);
    return true;
}

void paintTemplateSvg(QPainter& painter, QSvgRenderer& renderer, const QRectF& frame, const QColor& colour)
{
    // The view box gives the natural size, and the default size is used when there is no view box.
    // Nothing is drawn when both are empty or the frame is empty.
    QSizeF natural = renderer.viewBoxF().size();
    if (natural.isEmpty())
        natural = renderer.defaultSize();
    if (natural.isEmpty() || frame.isEmpty())
        return;
    // For example, a 24 by 12 view box in a 16 by 16 frame fits to 16 by 8 and is centred 4 pixels
    // down.
    QSizeF fitted = natural.scaled(frame.size(), Qt::KeepAspectRatio);
    QRectF target(frame.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);

    // Drawn off to the side, then coloured through its own alpha: the
    // shape's colours in the file do not matter, only its coverage.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The image is sized in device pixels so it stays sharp on high-density screens. Its size is
    // at least 1 by 1, so a tiny target still gets a usable image.
    QImage shape((target.size() * ratio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter draw(&shape);
        draw.setRenderHint(QPainter::Antialiasing);
        renderer.render(&draw, QRectF(QPointF(0, 0), QSizeF(shape.size())));
        // SourceIn keeps the rendered alpha and replaces every colour with `colour`.
        draw.setCompositionMode(QPainter::CompositionMode_SourceIn);
        draw.fillRect(shape.rect(), colour);
    }
    // With the ratio set, drawing the image into `target` maps its device pixels onto the logical
    // size.
    shape.setDevicePixelRatio(ratio);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, shape);
    painter.restore();
}

} // namespace mirel::notch
