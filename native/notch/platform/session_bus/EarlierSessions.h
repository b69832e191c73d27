#pragma once
// The portal sessions that earlier widgets of this program left open. The
// desktop replaces a widget that crashed or stopped answering by ending it
// and starting another; the portal closes the old widget's session only
// once it has heard that the old connection went, which on a busy machine
// may be after the new widget's session was made. KDE's portal (5.27) then
// takes the shortcut away with the old session, the new one's too, as both
// carry the same name (under which the desktop keeps the user's trigger).
// So the new widget looks for sessions of that name held by other
// connections as it starts, and is told once every one it found has gone
// from the portal: its own session is made again after them.

#include <functional>
#include <memory>
#include <set>

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>

class QDBusServiceWatcher;

namespace mirel::notch {

class EarlierSessions final : public QObject {
public:
    // `token`: the last part of the sessions' object paths, ours included.
    EarlierSessions(QDBusConnection bus, QString token, std::function<void()> allClosed);
    ~EarlierSessions() override;

    // Looks once; `looked` is told when the portal has answered, and
    // `allClosed` after the last session found has gone, never when none
    // was found. A session the portal no longer lists when asked has been
    // closed there already: what this widget asks of the portal after
    // `looked` comes after that close.
    void look(std::function<void()> looked);

private:
    // The portal's object of the session of the connection named `sender`
    // (as the portal writes it in paths: "1_42" for ":1.42").
    QString sessionPath(const QString& sender) const;
    void found(const QStringList& senders);
    // Asks the portal whether the session of `sender` is still there.
    void check(const QString& sender);
    void gone(const QString& sender);

    QDBusConnection bus_;
    QString token_;
    std::function<void()> allClosed_;
    std::set<QString> open_;
    std::unique_ptr<QDBusServiceWatcher> owners_;
    // Asked again while a session outlives its connection: the portal
    // closes it a moment after it heard.
    QTimer again_;
    int checks_ = 0;
};

} // namespace mirel::notch
