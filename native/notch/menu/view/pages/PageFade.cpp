/*
 * Cross-fades a page change. `begin` grabs the panel into a pixmap, covers the panel with this
 * overlay and runs the motion from 1 down to 0 over 140 ms. `paintEvent` draws that pixmap at the
 * motion's current opacity. When the motion reaches 0, the overlay hides and drops the pixmap.
 */
#include "native/notch/menu/view/pages/PageFade.h"

#include <QPainter>

namespace mirel::notch {

namespace {

constexpr auto kPageChange = std::chrono::milliseconds(140);

} // namespace

PageFade::PageFade(QWidget* panel)
    : QWidget(panel)
{
    // Clicks pass through to the new page underneath while the fade runs.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    motion_.changed = [this] {
        // At zero the fade is over: hide the overlay and free the picture.
        if (motion_.value() <= 0) {
            hide();
            before_ = QPixmap();
            return;
        }
        update();
    };
}

void PageFade::begin()
{
    QWidget* panel = parentWidget();
    // Nothing to fade under reduce motion, or with no visible panel to grab.
    if (motionReduced() || !panel || !panel->isVisible())
        return;
    // Reduce motion was ruled out just above, so the transition is set to animate.
    motion_.setReduceMotion(false);
    // What shows now, a fade still under way included.
    before_ = panel->grab();
    setGeometry(panel->rect());
    // The motion starts fully opaque, so the old page shows unchanged until the run begins.
    motion_.jump(1);
    show();
    // Raised so the overlay stays above the new page's widgets.
    raise();
    motion_.run(0, Timing::easeInOut(kPageChange));
}

void PageFade::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(motion_.value());
    painter.drawPixmap(0, 0, before_);
}

} // namespace mirel::notch
