#pragma once
// Work that may take long (decoding a picture, reading a long reply) runs
// on Qt's thread pool, never on the GUI thread; its result comes back to
// the GUI thread as a queued call, and is dropped when the object that
// asked for it is gone by then.

#include <memory>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

namespace mirel::notch {

// `work` runs on a pool thread and must not touch widgets; `done` runs on
// the GUI thread with its result while `owner` still exists.
template <typename Work, typename Done>
void runInBackground(QObject* owner, Work work, Done done)
{
    // Made here, on the GUI thread; the pool thread only moves it along.
    auto deliver = [guard = QPointer<QObject>(owner), done = std::move(done)](auto result) mutable {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard = std::move(guard), done = std::move(done), result = std::move(result)]() mutable {
                if (guard)
                    done(std::move(result));
            },
            Qt::QueuedConnection);
    };
    QThreadPool::globalInstance()->start(
        [work = std::move(work), deliver = std::move(deliver)]() mutable { deliver(work()); });
}

} // namespace mirel::notch
