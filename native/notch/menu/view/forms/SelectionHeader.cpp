/*
 * A button with no chrome whose face is a tinted rounded rectangle, with a label and a chevron
 * laid out in a row. `setExpanded` records the open state and aims the chevron at 180 or 0
 * degrees. It turns the chevron through `turn_` when asked and possible, and sets it at once
 * otherwise. The animation's `valueChanged` keeps `rotation_` and the chevron in step, so
 * `chevronRotation` reports the angle part of the way through a turn.
 */
#include "native/notch/menu/view/forms/SelectionHeader.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>

#include "native/notch/Sentences.h"
#include "native/notch/menu/view/controls/ControlRules.h"
#include "native/notch/menu/view/controls/MenuLook.h"
#include "native/notch/menu/view/controls/MenuMetrics.h"
#include "native/notch/menu/view/controls/MenuSymbolView.h"
#include "native/notch/menu/view/controls/MenuText.h"
#include "native/notch/view/Transition.h"

namespace mirel::notch {

namespace {

constexpr double kRadius = 8;
constexpr double kFill = 0.09;
constexpr int kTurnMilliseconds = 180;

} // namespace

SelectionHeader::SelectionHeader(const QString& title, QWidget* parent)
    : QAbstractButton(parent)
    , label_(new MenuText({}, menuFont(MenuMetrics::controlTextSize), MenuTone::primary, this))
    , chevron_(new MenuSymbolView(QStringLiteral("chevron.down"), QSizeF(11, 11), MenuTone::primary, this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(MenuMetrics::insetAround);
    row->setSpacing(8);
    row->addWidget(label_, 1);
    row->addWidget(chevron_, 0, Qt::AlignVCenter);
    // The face is the button: its parts never take the pointer.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The header never takes keyboard focus, so only a pointer press opens it.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(title);
    turn_.setDuration(kTurnMilliseconds);
    turn_.setEasingCurve(QEasingCurve::InOutQuad);
    QObject::connect(&turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        rotation_ = value.toDouble();
        chevron_->setRotation(rotation_);
    });
    // Sets the starting angle of 0 and the accessible description as soon as the header is built.
    setExpanded(false);
}

void SelectionHeader::setLabel(const QString& label)
{
    label_->setText(label);
}

QString SelectionHeader::label() const
{
    return label_->text();
}

void SelectionHeader::setExpanded(bool expanded, bool animated)
{
    expanded_ = expanded;
    double target = expanded ? 180 : 0;
    // Stopped first, so a turn already running stops pushing values. A new turn starts from the
    // current angle; for example, a press halfway through opening turns the chevron from 90 back
    // to 0.
    turn_.stop();
    // A hidden header, reduced motion or a chevron already at its target skips the animation and
    // sets the angle directly.
    if (animated && !motionReduced() && isVisible() && rotation_ != target) {
        turn_.setStartValue(rotation_);
        turn_.setEndValue(target);
        turn_.start();
    } else {
        rotation_ = target;
        chevron_->setRotation(target);
    }
    // Qt's accessibility has no value for a plain button; the description
    // carries the open state instead.
    setAccessibleDescription(QString::fromUtf8(expanded ? sentences::kFieldExpanded : sentences::kFieldCollapsed));
}

void SelectionHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only the fill is painted here; the label and the chevron are child widgets drawn on top of
    // it.
    painter.fillPath(roundedPath(rect(), kRadius), withOpacity(MenuLook::fromPalette(palette()).primary, kFill));
}

} // namespace mirel::notch
