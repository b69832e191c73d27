#pragma once
// The way into the widget while a Wayland window has the keyboard: the
// desktop's global shortcuts portal, where the session bus offers one. One
// shortcut is bound for the session; its activation is `activated()`.
// Without a session bus or a portal nothing happens and nothing is said.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

namespace mirel::notch {

class BusReadiness;

class PortalShortcut : public QObject {
    Q_OBJECT
public:
    explicit PortalShortcut(QObject* parent = nullptr);
    // Asks the portal on `bus` (the session bus, once it answers); the
    // answer and everything after it arrive through the event loop.
    void start(const QDBusConnection& bus);
    // Starts on the session bus once it answers (at once when it has), on
    // the GUI thread of `context`.
    void startWhenAnswered(BusReadiness& bus, QObject* context);

Q_SIGNALS:
    void activated();

private Q_SLOTS:
    void sessionCreated(const QDBusMessage& response);
    void shortcutActivated(const QDBusMessage& signal);
    void ignoreResponse(const QDBusMessage&) {}

private:
    void versionKnown(const QDBusMessage& reply);
    // Calls a portal method whose answer comes as a Response signal on a
    // request object named by `token`, listening there before the call.
    void request(const QString& method, const QList<QVariant>& arguments, const QString& token, const char* slot);
    QString requestPath(const QString& token) const;

    QDBusConnection bus_;
    QString session_;
};

} // namespace mirel::notch
