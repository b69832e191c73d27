#pragma once
// The one object the page reaches over the web channel, named "shell". It
// speaks the page bridge's JSON lines: the page posts invoke requests, and
// answers and events come back as `message` signals, one line each. Lives on
// the main thread.

#include <functional>

#include <QObject>
#include <QString>

namespace mirel_desktop_lib::shell::web {

class ShellChannel final : public QObject {
    Q_OBJECT

public:
    using LineHandler = std::function<void(const QString& line)>;

    explicit ShellChannel(LineHandler onPost, QObject* parent = nullptr)
        : QObject(parent)
        , onPost_(std::move(onPost))
    {
    }

    Q_INVOKABLE void post(const QString& line) { onPost_(line); }

signals:
    void message(const QString& line);

private:
    LineHandler onPost_;
};

} // namespace mirel_desktop_lib::shell::web
