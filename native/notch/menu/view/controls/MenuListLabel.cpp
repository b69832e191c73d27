/*
 * Builds the label of a menu list row: a round badge for the icon, a title with an optional
 * subtitle under it, and an optional chevron. menuListGlyph maps an icon name to either an outline
 * shape or a symbol name, and the badge draws whichever it gets. setSubtitle both sets the
 * subtitle text and shows or hides it, so an empty subtitle takes no space.
 */
#include "native/notch/menu/view/controls/MenuListLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "native/notch/menu/view/controls/MenuLook.h"
#include "native/notch/menu/view/controls/MenuMetrics.h"
#include "native/notch/menu/view/controls/MenuSymbolView.h"
#include "native/notch/menu/view/controls/MenuSymbols.h"
#include "native/notch/menu/view/controls/MenuText.h"

namespace mirel::notch {

MenuListGlyph menuListGlyph(const QString& icon)
{
    if (icon == QLatin1String("mic"))
        return LineIcon::Mic;
    if (icon == QLatin1String("display"))
        return LineIcon::Monitor;
    if (icon == QLatin1String("cog"))
        return QStringLiteral("gearshape");
    // Names that are not mapped are used as symbol names unchanged; an unknown name is still
    // passed through.
    return icon;
}

namespace {

// The 30 by 30 badge: a faint disc with the glyph in 17 by 17.
class Badge final : public QWidget {
public:
    Badge(MenuListGlyph glyph, QWidget* parent)
        : QWidget(parent)
        , glyph_(std::move(glyph))
    {
        setFixedSize(30, 30);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        MenuLook look = MenuLook::fromPalette(palette());
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(look.primary, 0.06));
        painter.drawEllipse(QRectF(0, 0, 30, 30));
        // With 6.5 on each side, 6.5 + 17 + 6.5 = 30, so the glyph sits in the centre of the disc.
        QRectF glyph(6.5, 6.5, 17, 17);
        // Outline shapes are stroked with a 1.6-wide mitred pen and no fill; every other glyph is
        // painted as a named symbol in the secondary colour.
        if (const auto* shape = std::get_if<LineIcon>(&glyph_)) {
            QPen pen(look.secondary, 1.6, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(lineIconPath(*shape, glyph));
            return;
        }
        (void)paintMenuSymbol(painter, std::get<QString>(glyph_), glyph, look.secondary);
    }

private:
    MenuListGlyph glyph_;
};

} // namespace

MenuListLabel::MenuListLabel(const QString& title, const std::optional<QString>& subtitle, const QString& icon,
    bool chevron, QWidget* parent)
    : QWidget(parent)
    , title_(new MenuText(title, menuFont(MenuMetrics::rowTextSize)))
    , subtitle_(new MenuText(QString(), menuFont(MenuMetrics::noteTextSize), MenuTone::secondary))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new Badge(menuListGlyph(icon), this), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(title_);
    // Caps the subtitle at two lines so a long note cannot make the row taller than that.
    subtitle_->setMaxLines(2);
    texts->addWidget(subtitle_);
    // A stretch of 1 gives the texts all the spare width, which pushes the chevron to the right
    // edge.
    row->addLayout(texts, 1);
    setSubtitle(subtitle);

    if (chevron)
        row->addWidget(new MenuSymbolView(QStringLiteral("chevron.right"), QSizeF(7, 11), MenuTone::tertiary, this), 0,
            Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void MenuListLabel::setTitle(const QString& title)
{
    title_->setText(title);
}

void MenuListLabel::setSubtitle(const std::optional<QString>& subtitle)
{
    // Both a missing subtitle and an empty one hide the subtitle, which leaves the title alone
    // beside the badge.
    bool shown = subtitle && !subtitle->isEmpty();
    subtitle_->setText(shown ? *subtitle : QString());
    subtitle_->setVisible(shown);
}

} // namespace mirel::notch
