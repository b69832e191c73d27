#include "native/notch/program/PanelWindow.h"

#include <cmath>
#include <cstdint>

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDialog>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>

#include "native/notch/Sentences.h"
#include "native/notch/view/RightClickMenus.h"
#include "native/notch/view/SurfaceLayout.h"
#include "native/notch/view/TextBlock.h"

namespace mirel::notch {
namespace {

std::vector<std::string> droppedFiles(const QMimeData* mime)
{
    std::vector<std::string> urls;
    for (const QUrl& url : mime->urls())
        urls.push_back(url.toString(QUrl::FullyEncoded).toStdString());
    return fileUrlsOnly(urls);
}

} // namespace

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
    qApp->installEventFilter(this);
    // A compositing manager can start or end at any time (window managers
    // switch theirs on and off): the window's cut follows it.
    compositing_ = platform.watchCompositor(*this, [this](bool running) {
        compositing_ = running;
        applyShape();
    });
}

PanelWindow::~PanelWindow()
{
    qApp->removeEventFilter(this);
}

void PanelWindow::detach()
{
    view_.reset();
    controller_ = nullptr;
}

void PanelWindow::attach(Controller& controller, Theme theme, FrameTicks* frames)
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
            .readingText = [&voice = controller.voice()] { return voice.readAloudText; },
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
    // has seen the pointer there yet: it looks 60 times a second, and a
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
    if (time != 0 && lastPressOnOurWindows_ != 0
        && static_cast<std::uint32_t>(lastPressOnOurWindows_ - time) < 0x80000000u)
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

bool PanelWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType())
        lastPressOnOurWindows_ = static_cast<unsigned long>(static_cast<QMouseEvent*>(event)->timestamp());
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this || !controller_)
        return false;
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        // A part of the surface appeared, left or changed its size: the
        // window's cut follows once the layout has settled.
        if (!shapeQueued_) {
            shapeQueued_ = true;
            QTimer::singleShot(0, this, [this] {
                shapeQueued_ = false;
                applyShape();
            });
        }
        return false;
    case QEvent::KeyPress:
        return handleKey(static_cast<QKeyEvent*>(event));
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        // Files dragged over the prompt's text are attachments, as over the
        // rest of the row: the field itself takes only plain text, and a
        // file manager's drag carries the files' addresses as text too.
        auto* drop = static_cast<QDropEvent*>(event);
        if (widget == this || droppedFiles(drop->mimeData()).empty())
            return false;
        QPointF at = widget->mapTo(this, drop->position());
        if (event->type() == QEvent::Drop)
            takeDrop(drop);
        else
            answerDrag(at, static_cast<QDragMoveEvent*>(event));
        return true;
    }
    case QEvent::DragLeave:
        if (widget != this)
            controller_->state().fileDragActive.set(false);
        return false;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // No window manager hands this window the keyboard on a click: it
        // takes it itself, for the field clicked or a text to copy from,
        // and on a right click for what its menu does (Select All, then
        // the copy keys). Under Xwayland the window may look active to Qt
        // while a Wayland window has the keyboard: X is never told.
        if ((mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton) && controller_->state().expanded
            && (!isActiveWindow() || !keyboard_->activeWindowTells())) {
            controller_->keyboardComesBack();
            askForKeyboard();
        }
        keepKeyboardForText();
        // Pressing the prompt row where no control takes the click moves the panel.
        if (mouse->button() == Qt::LeftButton && view_ && watched == view_->composer().promptRow()
            && controller_->state().expanded) {
            beginRowDrag(mouse->globalPosition());
            return true;
        }
        return false;
    }
    case QEvent::MouseMove:
        if (rowDrag_.active()) {
            rowDrag_.follow(static_cast<QMouseEvent*>(event)->globalPosition());
            return true;
        }
        return false;
    case QEvent::ContextMenu:
        return showContextMenuFor(widget, static_cast<QContextMenuEvent*>(event)->globalPos());
    case QEvent::MouseButtonRelease:
        if (rowDrag_.active()) {
            rowDrag_.end();
            controller_->state().draggingWidget.set(false);
            return true;
        }
        return false;
    default:
        return false;
    }
}

void PanelWindow::beginRowDrag(QPointF global)
{
    State& state = controller_->state();
    state.draggingWidget.set(true);
    state.inputActive.set(false);
    // The prompt field gives up the keyboard while the panel moves.
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
    rowDrag_.begin(this, global);
}

bool PanelWindow::handleKey(QKeyEvent* event)
{
    State& state = controller_->state();
    auto modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    int key = event->key();
    bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // During a computer-use task Escape in the widget ends the task.
    if (key == Qt::Key_Escape && controller_->computerEscape())
        return true;
    // The application menu's "Quit Mirel": Control stands for Command here.
    if (key == Qt::Key_Q && modifiers == Qt::ControlModifier) {
        controller_->quitMirel();
        return true;
    }
    if (state.review.get()) {
        if (key == Qt::Key_Escape)
            controller_->close(false, true); // declines the review
        return key == Qt::Key_Escape || enter;
    }
    if (!state.expanded)
        return false;
    if (key == Qt::Key_Escape) {
        controller_->close(false, true);
        return true;
    }
    if (enter && modifiers == Qt::NoModifier) {
        state.send();
        return true;
    }
    return typeIntoField(event);
}

bool PanelWindow::typeIntoField(QKeyEvent* event)
{
    // Wherever the keyboard went inside the widget (a reply's text after a
    // click or its menu, the card), typing is meant for the prompt, as in
    // chat programs: plain text goes to the field, which takes the keyboard
    // with it. The copy keys stay with a selected text.
    // A widget whose field let go of the keyboard on purpose (the panel
    // was moved by its prompt row) has no part holding it, and stays so.
    QWidget* focused = QApplication::focusWidget();
    auto* field = view_ ? view_->composer().editor() : nullptr;
    const QString text = event->text();
    if (!field || !focused || !isActiveWindow() || focused == field || focused->window() != this || field->isReadOnly()
        || controller_->state().review.get() || focused->testAttribute(Qt::WA_InputMethodEnabled) || text.isEmpty()
        || !text.at(0).isPrint() || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    field->setFocus(Qt::OtherFocusReason);
    if (!field->hasFocus())
        return false;
    QKeyEvent typed(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
        event->nativeVirtualKey(), event->nativeModifiers(), text, event->isAutoRepeat(), event->count());
    QCoreApplication::sendEvent(field, &typed);
    return true;
}

bool PanelWindow::showContextMenuFor(QWidget* widget, QPoint global)
{
    if (!controller_->state().expanded || hasOwnTextMenu(widget, this))
        return false; // the text's own menu, and no other
    if (QPointer<TextBlock> text = replyTextAt(widget, this)) {
        execReplyTextMenu(*text, global);
        // The right button's press gave the text the keyboard, and the
        // menu gave it back to the text: it keeps it only for a selection
        // to copy. Either way the window takes the keyboard, which another
        // window may have had all along: the copy keys come here.
        returnKeyboardToField(text && !text->selectedText().isEmpty() ? text.data() : nullptr);
        return true;
    }
    showContextMenu(global);
    return true;
}

void PanelWindow::showContextMenu(QPoint global)
{
    QMenu menu(this);
    if (controller_->voice().active()) {
        menu.addAction(QString::fromUtf8(sentences::kStopVoice), [this] { controller_->stopVoice(); });
    }
    menu.addAction(QString::fromUtf8(sentences::kQuit), [this] { controller_->quitMirel(); });
    controller_->contextMenuShown(true);
    menu.exec(global);
    controller_->contextMenuShown(false);
    // The menu held the keyboard; once it is gone, however it went, the
    // field has it again rather than whatever X hands it to.
    returnKeyboardToField();
}

void PanelWindow::keepKeyboardForText()
{
    // Qt has just given the keyboard to the nearest holder of the pressed
    // part that takes it on a click: the card's scroll area, or this
    // window for the prompt row's buttons. Only a text should take it; the
    // field keeps it otherwise, before any key typed after the click.
    QWidget* focused = QApplication::focusWidget();
    if (!view_ || !focused || focused->window() != this || hasOwnTextMenu(focused, this) || replyTextAt(focused, this)
        || !controller_->state().expanded || controller_->state().review.get())
        return;
    view_->composer().editor()->setFocus(Qt::OtherFocusReason);
}

void PanelWindow::returnKeyboardToField(QWidget* keeper)
{
    // On the next turn of the event loop: after what the click or the
    // menu's item did, which may have closed the widget or opened a dialog.
    QTimer::singleShot(0, this, [this, keeper = QPointer<QWidget>(keeper)] {
        if (!controller_ || !view_ || !controller_->state().expanded || controller_->state().review.get()
            || QApplication::activeModalWidget() || QApplication::activePopupWidget())
            return;
        // Only what is missing: asking X for the focus the window already
        // has would drop the keys typed meanwhile. Taken from another
        // window, the keyboard goes back there on Escape.
        if (!isActiveWindow()) {
            controller_->keyboardComesBack();
            askForKeyboard();
        }
        QWidget* wanted = keeper && keeper->window() == this ? keeper.data() : view_->composer().editor();
        if (!wanted->hasFocus())
            wanted->setFocus(Qt::OtherFocusReason);
    });
}

bool PanelWindow::dragAllowed(QPointF position, const QMimeData* mime, Qt::DropActions actions) const
{
    if (!controller_ || !view_ || droppedFiles(mime).empty() || !(actions & Qt::CopyAction))
        return false;
    const State& state = controller_->state();
    QRect row = view_->promptRowGeometry().translated(view_->pos());
    Point local{position.x() - row.x(), position.y() - row.y()};
    return dragDropAllowed({.expanded = state.expanded,
                               .panelVisible = isVisible(),
                               .reviewPending = state.review.get().has_value(),
                               .dropViewInPanel = true},
        {double(row.width()), double(row.height())}, local);
}

void PanelWindow::dragEnterEvent(QDragEnterEvent* event)
{
    dragMoveEvent(event);
}

void PanelWindow::dragMoveEvent(QDragMoveEvent* event)
{
    answerDrag(event->position(), event);
}

void PanelWindow::answerDrag(QPointF position, QDragMoveEvent* event)
{
    bool allowed = dragAllowed(position, event->mimeData(), event->possibleActions());
    if (allowed) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
    if (controller_)
        controller_->state().fileDragActive.set(allowed);
}

void PanelWindow::dragLeaveEvent(QDragLeaveEvent*)
{
    if (controller_)
        controller_->state().fileDragActive.set(false);
}

void PanelWindow::dropEvent(QDropEvent* event)
{
    takeDrop(event);
}

void PanelWindow::takeDrop(QDropEvent* event)
{
    State& state = controller_->state();
    bool taken = false;
    if (filesDropAllowed({.expanded = state.expanded, .panelVisible = isVisible(),
            .reviewPending = state.review.get().has_value(), .dropViewInPanel = true})) {
        taken = state.acceptFiles(droppedFiles(event->mimeData()));
    }
    if (taken) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
    state.fileDragActive.set(false);
}

} // namespace mirel::notch
