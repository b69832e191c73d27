#include "native/notch/menu/view/status/StatusButton.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "native/notch/Sentences.h"
#include "native/notch/menu/view/controls/ControlRules.h"
#include "native/notch/menu/view/controls/MenuLook.h"
#include "native/notch/menu/view/controls/MenuResources.h"
#include "native/notch/menu/view/controls/MenuSymbols.h"
#include "native/notch/menu/view/status/PopupPlacement.h"
#include "native/notch/view/PaintBasics.h"

namespace mirel::notch {

namespace {

constexpr int kIconSide = 18;

} // namespace

QImage statusIconImage(const QColor& colour, int side, qreal ratio)
{
    QImage image = clearPicture(QSizeF(side, side), ratio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QImage shape(menuResourcePath(QStringLiteral("MirelMenuIcon.png")));
    if (!shape.isNull()) {
        painter.drawImage(QRectF(0, 0, side, side), shape);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRectF(0, 0, side, side), colour);
        return image;
    }
    if (paintMenuSymbol(painter, QStringLiteral("sparkle"), QRectF(0, 0, side, side), colour))
        return image;
    return {};
}

StatusButton::StatusButton(StatusPress& press)
    : HoverRepainted(nullptr,
          Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
              | Qt::NoDropShadowWindowHint | Qt::X11BypassWindowManagerHint)
    , press_(press)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QString::fromUtf8(sentences::kMenuTitle));
    setToolTip(QString::fromUtf8(sentences::kMenuTitle));
    setAccessibleName(QString::fromUtf8(sentences::kMenuStatusLabel));
    setFixedSize(kSide, kSide);
    setPalette(menuPalette(paletteIsDark(QGuiApplication::palette())));
    setAutoFillBackground(true);
}

void StatusButton::place()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    setGeometry(statusButtonGeometry(screen->availableGeometry(), size()));
}

void StatusButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    MenuLook look = MenuLook::fromPalette(palette());
    double fill = iconButtonBackgroundOpacity(true, press_.inProgress(), hovered());
    if (fill > 0)
        painter.fillPath(roundedPath(rect(), 6), withOpacity(look.primary, fill));
    QImage icon = statusIconImage(look.primary, kIconSide, devicePixelRatioF());
    if (!icon.isNull())
        painter.drawImage(QPointF((width() - kIconSide) / 2.0, (height() - kIconSide) / 2.0), icon);
}

void StatusButton::setContextMenu(QMenu* menu)
{
    if (contextMenu_)
        contextMenu_->disconnect(this);
    contextMenu_ = menu;
    if (!menu)
        return;
    // A press on the button while its menu shows closes the menu (Qt closes
    // a menu on a press outside it) and is then handed on to the button:
    // that press has done its work. Told apart by where the pointer is.
    connect(menu, &QMenu::aboutToHide, this, [this] {
        if (QGuiApplication::mouseButtons() == Qt::NoButton || !rect().contains(mapFromGlobal(QCursor::pos())))
            return;
        menuClosedByThisPress_ = true;
        QTimer::singleShot(0, this, [this] { menuClosedByThisPress_ = false; });
    });
}

void StatusButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    press_.pressed();
    update();
}

void StatusButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The button holds the pointer from press to release, so the release
    // always reaches it; outside the button it never opens the menu.
    press_.released(rect().contains(event->position().toPoint()));
    update();
}

void StatusButton::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    if (!contextMenu_ || menuClosedByThisPress_)
        return;
    // Below the button, its right edge on the button's, as the panel opens:
    // never under the pointer, where a second right click on the button
    // would choose the item there.
    contextMenu_->popup(popupGeometry(QRect(mapToGlobal(QPoint(0, 0)), size()),
        screen() ? screen()->availableGeometry() : QRect(), contextMenu_->sizeHint())
                            .topLeft());
}

} // namespace mirel::notch
