#pragma once
// The way into the widget while a Wayland window has the keyboard: the
// desktop's global shortcuts portal, where the session bus offers one. One
// shortcut is bound for the session; its activation is `activated()`.
// Without a session bus or a portal nothing happens and nothing is said.
// A portal that refuses the session is named in the log and asked again a
// few times, each after a pause twice the one before; after the last, and
// whenever the portal starts again, it is asked anew once it is back. The
// session is made again once the sessions of earlier widgets have gone
// (EarlierSessions.h says why), and closed when the widget ends.

#include <chrono>
#include <functional>
#include <memory>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QTimer>

class QDBusServiceWatcher;

namespace mirel::notch {

class BusReadiness;
class EarlierSessions;

class PortalShortcut : public QObject {
    Q_OBJECT
public:
    // The pause before the first question again after a refusal.
    static constexpr std::chrono::milliseconds kFirstPause{1000};
    // Questions again after refusals in a row, before waiting for the
    // portal to start again.
    static constexpr int kQuestionsAgain = 4;

    explicit PortalShortcut(QObject* parent = nullptr);
    ~PortalShortcut() override;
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
    // Where the questions stand: asked and not yet answered, with the
    // session, or with nothing (no portal, or refused until it starts
    // again).
    enum class Stage { Idle, Asking, Bound };

    void askVersion();
    void versionKnown(const QDBusMessage& reply);
    void createSession();
    // The portal answered CreateSession with `response`, not 0.
    void refused(uint response);
    // The sessions that earlier widgets left have all gone from the portal,
    // and ours may have lost the shortcut with them: it is made again.
    void renew();
    // Closes the session; `then` once the portal has answered.
    void closeSession(std::function<void()> then);
    // The portal's name has a new owner (`replacedAnother`: it had one
    // before): a portal started again, which knows none of the sessions of
    // the one before.
    void portalStarted(bool replacedAnother);
    // Calls a portal method whose answer comes as a Response signal on a
    // request object named by `token`, listening there before the call;
    // `failed` when the call itself fails, and no answer will come.
    void request(const QString& method, const QList<QVariant>& arguments, const QString& token, const char* slot,
        std::function<void()> failed = {});
    QString requestPath(const QString& token) const;

    QDBusConnection bus_;
    QString session_;
    Stage stage_ = Stage::Idle;
    // Refusals in a row, and every CreateSession asked (each with a
    // request of its own).
    int refusals_ = 0;
    int questions_ = 0;
    QTimer again_;
    std::unique_ptr<QDBusServiceWatcher> portalWatch_;
    std::unique_ptr<EarlierSessions> earlier_;
    // Renewed once the question under way is answered.
    bool renewWhenAnswered_ = false;
};

} // namespace mirel::notch
