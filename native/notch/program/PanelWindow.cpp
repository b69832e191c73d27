#include "native/notch/program/PanelWindow.h"

#include <cmath>
#include <cstdint>

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDragEnterEvent>
#include <QTimer>

#include "native/notch/Sentences.h"
#include "native/notch/view/SurfaceLayout.h"

namespace mirel::notch {

PanelWindow::PanelWindow(DesktopPlatform& platform)
    // Out of the window manager's hands: no frame, no placement of its own,
    // on every workspace, above the other windows, and in no window list
    // or window cycling. It takes the keyboard by itself when it opens.
    : QWidget(nullptr,
          Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint
              | Qt::X11BypassWindowManagerHint)
    , platform_(platform)
    , keyboard_(platform.keyboardFor(*this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Shown without taking the keyboard; only an open with focus takes it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QString::fromUtf8(sentences::kProgramName));
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(0, 0, 460, 380); // a start only; the controller places the panel
    frameSize_ = size();
    // Where every click inside the window reaches it whatever its shapes
    // say, the window is only as large as what the surface draws, so that
    // clicks elsewhere reach the windows below, Wayland ones included.
    fitsSurface_ = platform.windowFitsTheDrawing();
    surface_ = rect();
    // A compositing manager can start or end at any time (window managers
    // switch theirs on and off): the window's cut follows it.
    compositing_ = platform.watchCompositor(*this, [this](bool running) {
        compositing_ = running;
        applyShape();
    });
}

PanelWindow::~PanelWindow() = default;

void PanelWindow::detach()
{
    view_.reset();
    controller_ = nullptr;
}

void PanelWindow::attach(Controller& controller, Theme theme, FrameListeners* frames)
{
    controller_ = &controller;
    State& state = controller.state();
    view_ = std::make_unique<WidgetView>(state, std::move(theme),
        WidgetViewActions{
            .now =
                [] {
                    using namespace std::chrono;
                    return duration<double>(system_clock::now().time_since_epoch()).count();
                },
            .frames = frames,
            .resize = [this](Size size) { controller_->resize(size); },
            .close = [this] { controller_->close(false, true); },
            .stopComputer = [this] { controller_->stopComputer(); },
            .readingText = [&voice = controller.voice()] { return voice.state().readAloudText; },
            .readAloud = [&voice = controller.voice()](const std::string& text) { voice.readAloud(text); },
            .media = {.externalAction = [this](bool open) { controller_->setExternalWindow(open); },
                .chooseDestination = chooseSaveDestination,
                .openWithSystem = openPathWithSystem},
        },
        this);
    if (fitsSurface_)
        view_->giveTheCloseButtonItsOwnWindow();
    // Changes come in bursts (a placement sets several values at once, a
    // size report moves the surface): the view is drawn once per burst, on
    // the next turn of the event loop, never from inside its own refresh.
    state.changed.connect([this] { refreshSoon(); });
    view_->refresh();
    place();
}

void PanelWindow::refreshSoon()
{
    if (refreshQueued_)
        return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        refreshQueued_ = false;
        layoutNow();
    });
}

void PanelWindow::place()
{
    if (!view_ || !controller_)
        return;
    const State& state = controller_->state();
    bool expanded = state.expanded;
    view_->setVisible(expanded);
    if (!expanded && !fitsSurface_) {
        applyShape();
        return;
    }
    const int frameWidth = fitsSurface_ ? frameSize_.width() : this->width();
    // The surface snaps to whole device pixels.
    double scale = state.displayScale;
    double width = snapToPixels(state.surfaceSize.get().width, scale);
    double height = snapToPixels(state.surfaceSize.get().height, scale);
    int x = int(std::lround(frameWidth / 2.0 - width / 2));
    int y = int(std::lround(state.topInset()));
    QRect wanted(x, y, int(std::ceil(width)), int(std::ceil(height)));
    if (!expanded)
        wanted = QRect(frameWidth / 2, 0, 1, 1);
    if (fitsSurface_) {
        surface_ = wanted;
        applyShape();
        return;
    }
    if (expanded && view_->geometry() != wanted)
        view_->setGeometry(wanted);
    applyShape();
}

void PanelWindow::fitWindowToDrawing()
{
    // What the surface draws, in its own coordinates; the whole surface
    // until the view has been laid out at the surface's size.
    QRect drawn(QPoint(0, 0), surface_.size());
    const bool shown = view_ && view_->isVisibleTo(this);
    if (shown && view_->size() == surface_.size()) {
        const QRect outline = view_->visibleOutline().boundingRect() & drawn;
        if (!outline.isEmpty())
            drawn = outline;
    }
    // The window is that part, where the frame would show it; the view
    // keeps the surface's size and place around it.
    const QPoint frameAt = pos() - surfaceOffset_;
    surfaceOffset_ = surface_.topLeft() + drawn.topLeft();
    const QRect window(frameAt + surfaceOffset_, drawn.size());
    if (geometry() != window)
        setGeometry(window);
    const QRect viewAt(-drawn.topLeft(), surface_.size());
    if (shown && view_->geometry() != viewAt)
        view_->setGeometry(viewAt);
}

void PanelWindow::shapeSoon()
{
    if (shapeQueued_)
        return;
    shapeQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        shapeQueued_ = false;
        applyShape();
    });
}

void PanelWindow::applyShape()
{
    if (!platform_.shapesWindows())
        return;
    if (fitsSurface_)
        fitWindowToDrawing();
    std::optional<QRegion> shape;
    if (alpha_ == 0) {
        // Off the screen, with or without a compositing manager: nothing of
        // the widget may be in a screenshot taken now.
        shape = QRegion();
    } else if (!compositing_) {
        shape = view_ && view_->isVisibleTo(this) ? view_->visibleOutline().translated(view_->pos()) : QRegion();
    }
    if (shape != shape_) {
        shape_ = shape;
        platform_.setBoundingShape(*this, shape);
    }
    applyInputShape(false);
    if (view_)
        view_->placeCloseButtonWindow();
}

void PanelWindow::applyInputShape(bool again)
{
    if (!platform_.shapesWindows())
        return;
    // Clicks reach the widget wherever it draws, whether or not the hover
    // has seen the pointer there yet: it looks a frame later, and a
    // press that comes with the pointer's arrival would otherwise reach the
    // window below, whose window manager then hands that window the
    // keyboard. Elsewhere in its tall window clicks reach the windows
    // below; a widget that lets every click through is a closed one
    // (nothing drawn) or a faded one (cut off the screen).
    QRegion shape;
    if (view_ && view_->isVisibleTo(this))
        shape = view_->visibleOutline().translated(view_->pos());
    if (shape == inputShape_ && !again)
        return;
    inputShape_ = shape;
    platform_.setInputShape(*this, shape);
}

void PanelWindow::setAlpha(double alpha)
{
    alpha_ = alpha;
    // The opacity is what a compositing manager fades; the shape is what
    // holds without one.
    setWindowOpacity(alpha);
    applyShape();
}

double PanelWindow::alpha() const
{
    return alpha_;
}

void PanelWindow::setIgnoresMouseEvents(bool ignore)
{
    ignoresMouse_ = ignore;
    applyInputShape(false);
}

void PanelWindow::showInFront()
{
    show();
    raise();
    applyInputShape(true);
    if (QWidget* button = view_ ? view_->closeButtonWindow() : nullptr; button && button->isVisible())
        button->raise();
}

void PanelWindow::putAway()
{
    keyboard_->release();
    hide();
    if (view_)
        view_->placeCloseButtonWindow();
}

Rect PanelWindow::frame() const
{
    QRect g = fitsSurface_ ? QRect(pos() - surfaceOffset_, frameSize_) : geometry();
    return {double(g.x()), double(g.y()), double(g.width()), double(g.height())};
}

void PanelWindow::setFrame(const Rect& frame)
{
    QRect wanted(int(std::lround(frame.x)), int(std::lround(frame.y)), int(std::lround(frame.width)),
        int(std::lround(frame.height)));
    if (fitsSurface_) {
        frameSize_ = wanted.size();
        if (pos() != wanted.topLeft() + surfaceOffset_)
            move(wanted.topLeft() + surfaceOffset_);
    } else if (geometry() != wanted) {
        setGeometry(wanted);
    }
    place();
}

void PanelWindow::layoutNow()
{
    if (!view_) // detached: the model outlives the view at the end
        return;
    view_->refresh();
    place();
}

void PanelWindow::takeKeyboard()
{
    // Without a window manager nothing hands us the keyboard: asking X for
    // the input focus is what makes the field receive the typed keys.
    show();
    raise();
    askForKeyboard();
    if (view_)
        view_->composer().editor()->setFocus(Qt::OtherFocusReason);
}

void PanelWindow::askForKeyboard()
{
    keyboard_->take();
}

void PanelWindow::pointerPressedAnywhere(unsigned long time)
{
    // With no window manager at all nobody moves the keyboard on a click:
    // the widget lets go of the one it took when another window is
    // pressed. Under a window manager, the manager moves it; under a
    // Wayland compositor, it moves it without a word to X.
    if (!keyboard_->answersPresses())
        return;
    // The raw press comes on a connection of its own and may be read after
    // Qt's: a press on a window of ours that Qt has already handled (the
    // menu's Open, which opened the widget) is not a press outside it.
    // X's times are 32 bits wide and wrap: compared as such.
    const unsigned long lastPress = input_.lastPressOnOurWindows();
    if (time != 0 && lastPress != 0 && static_cast<std::uint32_t>(lastPress - time) < 0x80000000u)
        return;
    // While a menu of ours shows it has the pointer: every press X hears is
    // the menu's (an item, or a press beside it that closes it), which Qt
    // hands to it, however much of the widget the menu covers. Taking the
    // keyboard for the field here would end a selection the menu's Copy is
    // about to copy.
    if (QApplication::activePopupWidget())
        return;
    const QPoint pointer = QCursor::pos();
    // A press on another window of ours (the status button, one of our
    // menus) is no press outside the widget: what it opens takes the
    // keyboard by itself and gives it back. Told by where it is, as the raw
    // press may be read before Qt's: letting go then would tell Qt that the
    // program lost the keyboard, and Qt would close the menu just opened.
    if (QWidget* at = QApplication::topLevelAt(pointer); at && at != this)
        return;
    bool onTheWidget
        = view_ && view_->isVisible() && view_->visibleOutline().contains(view_->mapFromGlobal(pointer));
    if (!onTheWidget) {
        keyboard_->pressedOutside(ourWindows());
        return;
    }
    // Under Xwayland the compositor hands a press to the surface it last
    // saw the pointer move over: one that follows the pointer's arrival on
    // the widget closely (or while the widget still let presses through
    // there) goes to the window below and never reaches the field. A press
    // on the widget means the user wants to type in it: there it takes the
    // keyboard, held or not, as a Wayland window may have taken it without
    // a word to X.
    // Inside the widget the keyboard stays with the part that has it: Qt
    // gives the press to the part pressed (a reply's text being selected,
    // whose right click keeps its selection for the menu's Copy).
    if (!keyboard_->pressOnWindowTakesIt() || !controller_->state().expanded)
        return;
    controller_->keyboardComesBack();
    if (QWidget* focused = focusWidget(); focused && focused != this)
        askForKeyboard();
    else
        takeKeyboard();
}

void PanelWindow::clearTextFocus()
{
    setFocus(Qt::OtherFocusReason);
}

void PanelWindow::closeOpenMenus()
{
    // Qt's popups (the menu panel, the application menu) close newest
    // first; each one closed takes its grab of the keyboard with it.
    for (int open = 0; open < 8; ++open) {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup)
            return;
        popup->close();
    }
}

void PanelWindow::endLaunch(const std::string& startupId)
{
    platform_.endLaunch(*this, startupId);
}

std::vector<ApplicationToken> PanelWindow::ourWindows() const
{
    // A dialog of ours (About, say) is a window the user may have been in
    // when the widget opened: the keyboard goes back to it as to any other.
    std::vector<ApplicationToken> ours;
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (window->internalWinId() && !qobject_cast<const QDialog*>(window))
            ours.push_back(ApplicationToken(window->internalWinId()));
    }
    for (ApplicationToken helper : keyboard_->helperWindows())
        ours.push_back(helper);
    return ours;
}

std::optional<PanelHost::Frontmost> PanelWindow::frontmostApplication() const
{
    return platform_.frontmostApplication(ourWindows());
}

void PanelWindow::activate(ApplicationToken application)
{
    platform_.activate(application);
}

void PanelWindow::returnKeyboardAfterMenu(ApplicationToken application)
{
    keyboard_->giveBackAfterMenu(application);
}

bool PanelWindow::programIsActive() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void PanelWindow::dragEnterEvent(QDragEnterEvent* event)
{
    dragMoveEvent(event);
}

void PanelWindow::dragMoveEvent(QDragMoveEvent* event)
{
    input_.answerDrag(event->position(), event);
}

void PanelWindow::dragLeaveEvent(QDragLeaveEvent*)
{
    if (controller_)
        controller_->state().fileDragActive.set(false);
}

void PanelWindow::dropEvent(QDropEvent* event)
{
    input_.takeDrop(event);
}

} // namespace mirel::notch
