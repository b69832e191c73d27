#include "native/notch/program/DialogStepAside.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QScreen>

#include <optional>

#include "native/notch/Controller.h"
#include "native/notch/program/PanelWindow.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;

// How long the window manager is given to hand the keyboard elsewhere
// after a dialog closed, and how often the widget looks in that time.
constexpr auto kSettling = 1500ms;
constexpr auto kSettleCheck = 20ms;

bool isProgramDialog(const QObject* object)
{
    const auto* dialog = qobject_cast<const QDialog*>(object);
    return dialog && dialog->isWindow();
}

// The room left between a dialog moved aside and the widget.
constexpr int kGapBesideTheWidget = 16;

// Where a dialog's frame goes to stand beside the widget, whose card grows
// down the screen between `left` and `right`: on the side of the column
// where the dialog's middle is, else on the other; none when it stands
// clear already or neither side has room on the screen.
std::optional<QPoint> placeBeside(const QRect& dialog, int left, int right, const QRect& available)
{
    if (dialog.right() < left - kGapBesideTheWidget || dialog.left() > right + kGapBesideTheWidget)
        return std::nullopt;
    const int onTheLeft = left - kGapBesideTheWidget - dialog.width();
    const int onTheRight = right + kGapBesideTheWidget + 1;
    const bool leftFits = onTheLeft >= available.left();
    const bool rightFits = onTheRight + dialog.width() - 1 <= available.right();
    const bool leftFirst = dialog.center().x() < (left + right) / 2;
    if (leftFits && (leftFirst || !rightFits))
        return QPoint(onTheLeft, dialog.top());
    if (rightFits)
        return QPoint(onTheRight, dialog.top());
    return std::nullopt;
}

} // namespace

bool programDialogShows()
{
    const auto windows = QApplication::topLevelWidgets();
    for (const QWidget* window : windows) {
        if (isProgramDialog(window) && window->isVisible())
            return true;
    }
    return false;
}

DialogStepAside::DialogStepAside(PanelWindow& panel, Controller& controller, const mirel::Clock& clock)
    : panel_(panel)
    , controller_(controller)
    , clock_(clock)
{
    settle_.setObjectName(QLatin1String(kSettlingTimer));
    settle_.setInterval(int(kSettleCheck.count()));
    connect(&settle_, &QTimer::timeout, this, &DialogStepAside::keepKeyboard);
    qApp->installEventFilter(this);
}

DialogStepAside::~DialogStepAside()
{
    qApp->removeEventFilter(this);
}

bool DialogStepAside::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &panel_ && event->type() == QEvent::Show) {
        // Once the window is placed and its view laid out.
        QTimer::singleShot(0, this, [this] { standClearOfDialogs(); });
    }
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && isProgramDialog(watched)) {
        // After what showed or hid the dialog has run to its end.
        QTimer::singleShot(0, this, [this, shown = event->type() == QEvent::Show] {
            if (shown)
                dialogShown();
            else
                dialogHidden();
        });
    }
    return false;
}

void DialogStepAside::dialogShown()
{
    settle_.stop();
    if (!programDialogShows() || !controller_.state().expanded || !panel_.isVisible())
        return;
    steppedAside_ = true;
    panel_.putAway();
}

void DialogStepAside::standClearOfDialogs()
{
    const WidgetView* view = panel_.view();
    if (!view || !panel_.isVisible() || !controller_.state().expanded)
        return;
    const QRect surface(view->mapToGlobal(QPoint(0, 0)), view->size());
    if (surface.isEmpty())
        return;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (!isProgramDialog(window) || !window->isVisible())
            continue;
        const QScreen* screen = window->screen();
        const QRect available = screen ? screen->availableGeometry() : QRect();
        // The frame as the window system tells it, which while the window
        // manager restacks or frames the dialog may come out smaller than
        // the dialog itself (seen 1x1): the dialog's own area stands clear
        // too.
        const QRect dialog = window->frameGeometry().united(window->geometry());
        if (auto place = placeBeside(dialog, surface.left(), surface.right(), available))
            window->move(*place);
    }
}

void DialogStepAside::dialogHidden()
{
    if (programDialogShows())
        return;
    bool wasAside = steppedAside_;
    steppedAside_ = false;
    // Open and on the screen, or open and stepped aside: either way the
    // keyboard comes back to it, which the closing dialog had.
    if (controller_.state().expanded && (wasAside || panel_.isVisible()))
        comeBack();
}

void DialogStepAside::comeBack()
{
    controller_.open(true);
    // Computer use keeps the keyboard where its task works; elsewhere the
    // desktop may decide (a Wayland compositor does, and the widget holds it
    // by a grab).
    if (controller_.state().computerRunning || !panel_.keyboard().mayLoseItAfterDialogs())
        return;
    settleEnd_ = clock_.now() + kSettling;
    settle_.start();
}

void DialogStepAside::keepKeyboard()
{
    if (clock_.now() >= settleEnd_ || !controller_.state().expanded || !panel_.isVisible()
        || programDialogShows() || QApplication::activePopupWidget()) {
        settle_.stop();
        return;
    }
    panel_.keyboard().takeBackFromOthers();
}

} // namespace mirel::notch
