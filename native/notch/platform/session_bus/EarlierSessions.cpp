/*
 * Finds portal sessions under other connections' paths that hold an object named by the token, and
 * reports once all of them have closed. `look` lists the senders below the session path, skips
 * this connection's own, and asks each other sender's path whether it holds the token; those that
 * do become `open_`. A service watcher notices each owner leaving, and `check` asks the sender's
 * path again, retrying on a doubling timer. When the session has gone, `gone` drops it, and once
 * none remain it calls `allClosed_`.
 */
#include "native/notch/platform/session_bus/EarlierSessions.h"

#include "native/notch/platform/session_bus/ChildObjects.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>

#include <chrono>

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kSessions = QStringLiteral("/org/freedesktop/portal/desktop/session");
// The first pause before a session that outlived its connection is asked
// after again; each next one is twice as long, and a few are enough.
constexpr std::chrono::milliseconds kFirstPause = 250ms;
// Seven checks give pauses of 250, 500 and 1000 ms up to 16 s, about 32 s in all.
constexpr int kChecks = 7;

// A connection's unique name as the portal writes it in paths, and back.
QString pathSender(QString uniqueName)
{
    // For example ":1.42" becomes "1_42": the leading colon is dropped only when present, and
    // every dot becomes an underscore; `uniqueName` reverses this.
    return uniqueName.remove(0, uniqueName.startsWith(QLatin1Char(':')) ? 1 : 0).replace(QLatin1Char('.'),
        QLatin1Char('_'));
}

QString uniqueName(QString sender)
{
    return QLatin1Char(':') + sender.replace(QLatin1Char('_'), QLatin1Char('.'));
}

// Asks the portal which objects lie right below `path`; `answered` gets
// their names, none on an error (no such object).
void childrenOf(QDBusConnection& bus, QObject* context, const QString& path,
    std::function<void(const QStringList&)> answered)
{
    auto call = QDBusMessage::createMethodCall(
        kService, path, QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
        [answered = std::move(answered)](QDBusPendingCallWatcher* done) {
            done->deleteLater();
            const QDBusMessage reply = done->reply();
            const bool read = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
            answered(read ? childObjects(reply.arguments().first().toString()) : QStringList());
        });
}

} // namespace

EarlierSessions::EarlierSessions(QDBusConnection bus, QString token, std::function<void()> allClosed)
    : bus_(std::move(bus))
    , token_(std::move(token))
    , allClosed_(std::move(allClosed))
{
    again_.setSingleShot(true);
    // Each timeout asks again about every sender still open. One shared timer serves them all, so
    // its pause follows the shared `checks_` count.
    connect(&again_, &QTimer::timeout, this, [this] {
        for (const QString& sender : std::set<QString>(open_))
            check(sender);
    });
}

EarlierSessions::~EarlierSessions() = default;

QString EarlierSessions::sessionPath(const QString& sender) const
{
    return kSessions + QLatin1Char('/') + sender;
}

void EarlierSessions::look(std::function<void()> looked)
{
    // The base service is this connection's unique name, put in path form so its own session
    // directory can be skipped.
    const QString ours = pathSender(bus_.baseService());
    childrenOf(bus_, this, kSessions, [this, ours, looked = std::move(looked)](const QStringList& senders) {
        QStringList others;
        for (const QString& sender : senders) {
            if (sender != ours)
                others.push_back(sender);
        }
        if (others.isEmpty()) {
            looked();
            return;
        }
        // `pending` counts the answers still due. Whichever answer arrives last reports the
        // matches and calls `looked`, and an error answer counts too, as an empty list.
        auto pending = std::make_shared<qsizetype>(others.size());
        auto withOurs = std::make_shared<QStringList>();
        for (const QString& sender : others) {
            auto answered = [this, sender, pending, withOurs, looked](const QStringList& held) {
                if (held.contains(token_))
                    withOurs->push_back(sender);
                if (--*pending > 0)
                    return;
                found(*withOurs);
                looked();
            };
            childrenOf(bus_, this, sessionPath(sender), std::move(answered));
        }
    });
}

void EarlierSessions::found(const QStringList& senders)
{
    if (senders.isEmpty())
        return;
    open_ = std::set<QString>(senders.begin(), senders.end());
    owners_ = std::make_unique<QDBusServiceWatcher>();
    owners_->setConnection(bus_);
    owners_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    for (const QString& sender : senders)
        owners_->addWatchedService(uniqueName(sender));
    connect(owners_.get(), &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& name) {
        // Its session goes a moment after: asked at once, then again.
        checks_ = 0;
        check(pathSender(name));
    });
    for (const QString& sender : senders)
        check(sender);
}

void EarlierSessions::check(const QString& sender)
{
    childrenOf(bus_, this, sessionPath(sender), [this, sender](const QStringList& held) {
        // An answer for a sender already gone, or never tracked, is ignored.
        if (!open_.count(sender))
            return;
        if (!held.contains(token_)) {
            gone(sender);
            return;
        }
        // Only one timer runs. A check made while it is active relies on that pending timeout to
        // ask again, and after the last pause no further retry is scheduled.
        if (!again_.isActive() && checks_ < kChecks)
            again_.start(kFirstPause * (1 << checks_++));
    });
}

void EarlierSessions::gone(const QString& sender)
{
    open_.erase(sender);
    if (!open_.empty())
        return;
    again_.stop();
    owners_.reset();
    allClosed_();
}

} // namespace mirel::notch
