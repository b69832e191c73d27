#include "native/notch/program/PanelInput.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include "native/notch/Controller.h"
#include "native/notch/Sentences.h"
#include "native/notch/program/PanelWindow.h"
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

PanelInput::PanelInput(PanelWindow& panel) : panel_(panel)
{
    qApp->installEventFilter(this);
}

PanelInput::~PanelInput()
{
    qApp->removeEventFilter(this);
}

Controller* PanelInput::controller() const
{
    return panel_.controller_;
}

bool PanelInput::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType())
        lastPressOnOurWindows_ = static_cast<unsigned long>(static_cast<QMouseEvent*>(event)->timestamp());
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != &panel_ || !controller())
        return false;
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        // A part of the surface appeared, left or changed its size: the
        // window's cut follows once the layout has settled.
        panel_.shapeSoon();
        return false;
    case QEvent::KeyPress:
        return handleKey(static_cast<QKeyEvent*>(event));
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        followTypingWithTheCue(widget, event->type() == QEvent::FocusIn);
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        // Files dragged over the prompt's text are attachments, as over the
        // rest of the row: the field itself takes only plain text, and a
        // file manager's drag carries the files' addresses as text too.
        auto* drop = static_cast<QDropEvent*>(event);
        if (widget == &panel_ || droppedFiles(drop->mimeData()).empty())
            return false;
        QPointF at = widget->mapTo(&panel_, drop->position());
        if (event->type() == QEvent::Drop)
            takeDrop(drop);
        else
            answerDrag(at, static_cast<QDragMoveEvent*>(event));
        return true;
    }
    case QEvent::DragLeave:
        if (widget != &panel_)
            controller()->state().fileDragActive.set(false);
        return false;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // No window manager hands this window the keyboard on a click: it
        // takes it itself, for the field clicked or a text to copy from,
        // and on a right click for what its menu does (Select All, then
        // the copy keys). Under Xwayland the window may look active to Qt
        // while a Wayland window has the keyboard: X is never told.
        if ((mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton) && controller()->state().expanded
            && (!panel_.isActiveWindow() || !panel_.keyboard_->activeWindowTells())) {
            controller()->keyboardComesBack();
            panel_.askForKeyboard();
        }
        keepKeyboardForText();
        // Pressing the prompt row where no control takes the click moves the panel.
        if (mouse->button() == Qt::LeftButton && panel_.view() && watched == panel_.view()->composer().promptRow()
            && controller()->state().expanded) {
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
            controller()->state().draggingWidget.set(false);
            // Moved or only pressed (the agent's icon is part of the row),
            // the widget is where the user types next: the field has the
            // keyboard again at once, before the keys typed right after.
            if (controller()->state().expanded && panel_.view()) {
                if (!panel_.isActiveWindow())
                    panel_.askForKeyboard();
                panel_.view()->composer().editor()->setFocus(Qt::MouseFocusReason);
            }
            return true;
        }
        return false;
    default:
        return false;
    }
}

void PanelInput::beginRowDrag(QPointF global)
{
    State& state = controller()->state();
    state.draggingWidget.set(true);
    state.inputActive.set(false);
    // The prompt field gives up the keyboard while the panel moves, and
    // takes it back when the button comes up.
    if (QWidget* focused = panel_.focusWidget())
        focused->clearFocus();
    rowDrag_.begin(&panel_, global);
}

bool PanelInput::handleKey(QKeyEvent* event)
{
    State& state = controller()->state();
    auto modifiers
        = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    int key = event->key();
    bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // During a computer-use task Escape in the widget ends the task.
    if (key == Qt::Key_Escape && controller()->computerEscape())
        return true;
    // The application menu's "Quit Mirel": Control stands for Command here.
    if (key == Qt::Key_Q && modifiers == Qt::ControlModifier) {
        controller()->quitMirel();
        return true;
    }
    if (state.review.get()) {
        if (key == Qt::Key_Escape)
            controller()->close(false, true); // declines the review
        return key == Qt::Key_Escape || enter;
    }
    if (!state.expanded)
        return false;
    if (key == Qt::Key_Escape) {
        controller()->close(false, true);
        return true;
    }
    if (enter && modifiers == Qt::NoModifier) {
        state.send();
        return true;
    }
    return typeIntoField(event);
}

bool PanelInput::handsTypingToField(const QWidget* focused) const
{
    // Wherever the keyboard went inside the widget (a reply's text after a
    // click or its menu, the card), typing is meant for the prompt, as in
    // chat programs: plain text goes to the field, which takes the keyboard
    // with it. The copy keys stay with a selected text.
    const auto* field = panel_.view() ? panel_.view()->composer().editor() : nullptr;
    return field && panel_.isActiveWindow() && focused != field && focused->window() == &panel_
        && !field->isReadOnly() && !controller()->state().review.get()
        && !focused->testAttribute(Qt::WA_InputMethodEnabled);
}

void PanelInput::followTypingWithTheCue(const QWidget* widget, bool focusIn)
{
    // The field's own focus sets the cue as it comes and goes; a part that
    // hands what is typed to the field shows it as the field would, so
    // that a selected reply leaves the cue where the typing goes.
    if (!panel_.view() || widget == panel_.view()->composer().editor())
        return;
    State& state = controller()->state();
    if (!focusIn)
        state.inputActive.set(false);
    else if (handsTypingToField(widget))
        state.inputActive.set(true);
}

bool PanelInput::typeIntoField(QKeyEvent* event)
{
    // A window with no part holding the keyboard (a press that took it from
    // the field) hands the typing to the field as well.
    QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : &panel_;
    auto* field = panel_.view() ? panel_.view()->composer().editor() : nullptr;
    const QString text = event->text();
    const auto shortcut = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (!handsTypingToField(focused) || text.isEmpty() || !text.at(0).isPrint() || (event->modifiers() & shortcut))
        return false;
    field->setFocus(Qt::OtherFocusReason);
    if (!field->hasFocus())
        return false;
    QKeyEvent typed(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
        event->nativeVirtualKey(), event->nativeModifiers(), text, event->isAutoRepeat(), event->count());
    QCoreApplication::sendEvent(field, &typed);
    return true;
}

bool PanelInput::showContextMenuFor(QWidget* widget, QPoint global)
{
    if (!controller()->state().expanded || hasOwnTextMenu(widget, &panel_))
        return false; // the text's own menu, and no other
    if (QPointer<TextBlock> text = replyTextAt(widget, &panel_)) {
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

void PanelInput::showContextMenu(QPoint global)
{
    QMenu menu(&panel_);
    if (controller()->voice().state().active()) {
        menu.addAction(QString::fromUtf8(sentences::kStopVoice), [this] { controller()->stopVoice(); });
    }
    menu.addAction(QString::fromUtf8(sentences::kQuit), [this] { controller()->quitMirel(); });
    controller()->contextMenuShown(true);
    menu.exec(global);
    controller()->contextMenuShown(false);
    // The menu held the keyboard; once it is gone, however it went, the
    // field has it again rather than whatever X hands it to.
    returnKeyboardToField();
}

void PanelInput::keepKeyboardForText()
{
    // Qt has just given the keyboard to the nearest holder of the pressed
    // part that takes it on a click: the card's scroll area, or this
    // window for the prompt row's buttons. Only a text should take it; the
    // field keeps it otherwise, before any key typed after the click.
    QWidget* focused = QApplication::focusWidget();
    if (!panel_.view() || !focused || focused->window() != &panel_ || hasOwnTextMenu(focused, &panel_)
        || replyTextAt(focused, &panel_) || !controller()->state().expanded || controller()->state().review.get())
        return;
    panel_.view()->composer().editor()->setFocus(Qt::OtherFocusReason);
}

void PanelInput::returnKeyboardToField(QWidget* keeper)
{
    // On the next turn of the event loop: after what the click or the
    // menu's item did, which may have closed the widget or opened a dialog.
    QTimer::singleShot(0, this, [this, keeper = QPointer<QWidget>(keeper)] {
        if (!controller() || !panel_.view() || !controller()->state().expanded || controller()->state().review.get()
            || QApplication::activeModalWidget() || QApplication::activePopupWidget())
            return;
        // Only what is missing: asking X for the focus the window already
        // has would drop the keys typed meanwhile. Taken from another
        // window, the keyboard goes back there on Escape.
        if (!panel_.isActiveWindow()) {
            controller()->keyboardComesBack();
            panel_.askForKeyboard();
        }
        QWidget* wanted = keeper && keeper->window() == &panel_ ? keeper.data() : panel_.view()->composer().editor();
        if (!wanted->hasFocus())
            wanted->setFocus(Qt::OtherFocusReason);
    });
}

bool PanelInput::dragAllowed(QPointF position, const QMimeData* mime, Qt::DropActions actions) const
{
    if (!controller() || !panel_.view() || droppedFiles(mime).empty() || !(actions & Qt::CopyAction))
        return false;
    const State& state = controller()->state();
    QRect row = panel_.view()->promptRowGeometry().translated(panel_.view()->pos());
    Point local{position.x() - row.x(), position.y() - row.y()};
    return dragDropAllowed({.expanded = state.expanded,
                               .panelVisible = panel_.isVisible(),
                               .reviewPending = state.review.get().has_value(),
                               .dropViewInPanel = true},
        {double(row.width()), double(row.height())}, local);
}

void PanelInput::answerDrag(QPointF position, QDragMoveEvent* event)
{
    bool allowed = dragAllowed(position, event->mimeData(), event->possibleActions());
    if (allowed) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
    if (controller())
        controller()->state().fileDragActive.set(allowed);
}

void PanelInput::takeDrop(QDropEvent* event)
{
    State& state = controller()->state();
    bool taken = false;
    if (filesDropAllowed({.expanded = state.expanded, .panelVisible = panel_.isVisible(),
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
