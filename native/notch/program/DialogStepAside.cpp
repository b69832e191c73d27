#include "native/notch/program/DialogStepAside.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>

#include "native/notch/Controller.h"
#include "native/notch/program/PanelWindow.h"
#include "native/notch/platform/x11/X11ActiveWindow.h"
#include "native/notch/platform/xwayland/XwaylandKeyboard.h"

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
    // Wayland compositor decides, and the widget holds it by a grab.
    if (controller_.state().computerRunning || QGuiApplication::platformName() != QLatin1String("xcb")
        || runningOnXwayland())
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
    auto window = ApplicationToken(panel_.internalWinId());
    if (!holdsInputFocus(window))
        takeInputFocus(window);
}

} // namespace mirel::notch
