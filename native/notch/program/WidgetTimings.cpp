#include "native/notch/program/WidgetTimings.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

#include <cstdlib>

#include "common/test_hooks.h"

namespace mirel::notch {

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
            returnPressed_ = std::chrono::steady_clock::now();
        return false;
    }
    if (event->type() != QEvent::UpdateRequest || !replyRead_ || painting_)
        return false;
    if (watched != QCoreApplication::instance() && (watched->isWidgetType() || watched->isWindowType())) {
        // Paint now, inside the filter, so the measure includes the paint.
        painting_ = true;
        QCoreApplication::sendEvent(watched, event);
        painting_ = false;
        record("replyToPaint", *replyRead_);
        replyRead_.reset();
        return true;
    }
    return false;
}

void WidgetTimings::record(const char* measure, Instant since)
{
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
    std::fprintf(file_, "%s\n", nlohmann::json({{"measure", measure}, {"ms", ms}}).dump().c_str());
    std::fflush(file_);
}

} // namespace mirel::notch
