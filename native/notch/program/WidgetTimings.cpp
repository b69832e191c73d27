#include "native/notch/program/WidgetTimings.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <cstdlib>

#include "common/test_hooks.h"
#include "native/notch/view/MarkdownReplyView.h"

namespace mirel::notch {

namespace {

// The top-level widget an update request is for: the widget itself, or
// the widget of the window it was sent to.
const QWidget* topLevelOf(QObject* watched)
{
    if (watched->isWidgetType())
        return static_cast<const QWidget*>(watched);
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        if (static_cast<QObject*>(widget->windowHandle()) == watched)
            return widget;
    }
    return nullptr;
}

// Whether every reply view `top` shows has split its source: a long reply
// is painted in parts until then.
bool repliesComplete(const QWidget& top)
{
    // By dynamic_cast: the view has no meta-object of its own, so Qt's
    // casts would take every widget for one.
    for (const QWidget* child : top.findChildren<QWidget*>()) {
        const auto* reply = dynamic_cast<const MarkdownReplyView*>(child);
        if (reply && reply->isVisible() && !reply->source().empty() && !reply->complete())
            return false;
    }
    return true;
}

// Where the conversation card of `top` stands scrolled; -1 without one.
int conversationScrolled(const QWidget* top)
{
    const auto* scroller = top ? top->findChild<const QAbstractScrollArea*>(QStringLiteral("conversationScroller")) : nullptr;
    return scroller ? scroller->verticalScrollBar()->value() : -1;
}

} // namespace

std::unique_ptr<WidgetTimings> WidgetTimings::fromEnvironment()
{
    const char* path = mirel::test_hooks::read(mirel::test_hooks::kWidgetTimings);
    if (!path)
        return nullptr;
    std::FILE* file = std::fopen(path, "a");
    if (!file)
        return nullptr;
    return std::unique_ptr<WidgetTimings>(new WidgetTimings(file));
}

std::unique_ptr<WidgetInstruments> startWidgetInstruments()
{
    auto timings = WidgetTimings::fromEnvironment();
    if (timings)
        timings->watch();
    return timings;
}

WidgetTimings::~WidgetTimings()
{
    std::fclose(file_);
}

void WidgetTimings::watch()
{
    // The application's filter sees every key press and every update
    // request, whether Qt sends it to a top-level widget or to its window.
    QCoreApplication::instance()->installEventFilter(this);
}

void WidgetTimings::lineWritten(const nlohmann::json& message)
{
    if (!returnPressed_ || !message.is_object() || message.value("type", nlohmann::json()) != "prompt")
        return;
    record("returnToPrompt", *returnPressed_);
    returnPressed_.reset();
}

void WidgetTimings::lineTakenIn(const nlohmann::json& message, Instant at)
{
    if (message.is_object() && message.value("type", nlohmann::json()) == "reply")
        replyRead_ = at;
}

bool WidgetTimings::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // A press travels up the widget tree; each stop sees it again, and the
        // handler sends at one of them, so the latest stop is the start.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat())
            returnPressed_ = turnStarted_ = std::chrono::steady_clock::now();
        return false;
    }
    if (event->type() == QEvent::Wheel) {
        // The same event seen at each stop keeps the first stop's time.
        auto* wheel = static_cast<QWheelEvent*>(event);
        if ((wheel->timestamp() != lastWheel_ || !wheelTurned_) && watched->isWidgetType()) {
            lastWheel_ = wheel->timestamp();
            wheelTurned_ = std::chrono::steady_clock::now();
            scrolledAtWheel_ = conversationScrolled(static_cast<QWidget*>(watched)->window());
        }
        return false;
    }
    if (event->type() != QEvent::UpdateRequest || (!replyRead_ && !wheelTurned_) || painting_)
        return false;
    if (watched == QCoreApplication::instance() || !(watched->isWidgetType() || watched->isWindowType()))
        return false;
    const QWidget* top = topLevelOf(watched);
    if (replyRead_ && top && !repliesComplete(*top))
        return false; // a part of the reply; the whole one is still to come
    // Other paints (the focused field's beam) come between a wheel step and
    // the paint it brings: the step's paint is the first one scrolled.
    bool scrolled = wheelTurned_ && conversationScrolled(top) != scrolledAtWheel_;
    if (!replyRead_ && !scrolled)
        return false;
    paintNow(watched, event);
    if (replyRead_) {
        record("replyToPaint", *replyRead_);
        if (turnStarted_)
            record("returnToReplyPainted", *turnStarted_);
        replyRead_.reset();
        turnStarted_.reset();
    }
    if (scrolled) {
        record("wheelToPaint", *wheelTurned_);
        wheelTurned_.reset();
    }
    return true;
}

void WidgetTimings::paintNow(QObject* watched, QEvent* event)
{
    painting_ = true;
    QCoreApplication::sendEvent(watched, event);
    painting_ = false;
}

void WidgetTimings::record(const char* measure, Instant since)
{
    auto now = std::chrono::steady_clock::now();
    double ms = std::chrono::duration<double, std::milli>(now - since).count();
    auto at = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    std::fprintf(file_, "%s\n", nlohmann::json({{"at", at}, {"measure", measure}, {"ms", ms}}).dump().c_str());
    std::fflush(file_);
}

} // namespace mirel::notch
