#include "native/notch/platform/session_bus/PortalShortcut.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <cstdio>
#include <string>
#include <utility>

#include "native/notch/Sentences.h"
#include "native/notch/platform/session_bus/BusReadiness.h"
#include "native/notch/platform/session_bus/EarlierSessions.h"

namespace mirel::notch {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString kShortcutId = QStringLiteral("open-chat");
// The last part of the session's object path, the same at every start.
const QString kSessionToken = QStringLiteral("mirel_session");

// One shortcut as the portal takes it: its id and its properties.
struct ShortcutEntry {
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const ShortcutEntry& entry)
{
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ShortcutEntry& entry)
{
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

// The one shortcut: the desktop may let the user choose another trigger,
// or none.
QList<ShortcutEntry> openChatShortcut()
{
    return {{kShortcutId,
        {{QStringLiteral("description"), QStringLiteral("Open Mirel chat")},
            {QStringLiteral("preferred_trigger"), QStringLiteral("CTRL+ALT+space")}}}};
}

// The portal's results carry the session as a string or an object path.
QString pathText(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

} // namespace mirel::notch

Q_DECLARE_METATYPE(mirel::notch::ShortcutEntry)

namespace mirel::notch {

PortalShortcut::PortalShortcut(QObject* parent)
    : QObject(parent)
    , bus_(QString())
{
    again_.setSingleShot(true);
    connect(&again_, &QTimer::timeout, this, [this] { createSession(); });
}

PortalShortcut::~PortalShortcut()
{
    // The session goes with the widget that ends: a portal that closes it
    // only once it hears the connection has gone would still hold it when
    // the next widget asks for one under the same name.
    if (session_.isEmpty() || !bus_.isConnected())
        return;
    bus_.call(QDBusMessage::createMethodCall(kService, session_, kSessionInterface, QStringLiteral("Close")),
        QDBus::Block, 1000);
}

void PortalShortcut::startWhenAnswered(BusReadiness& bus, QObject* context)
{
    bus.whenAnswered(context, [this](const QDBusConnection& connection) { start(connection); });
}

void PortalShortcut::start(const QDBusConnection& bus)
{
    bus_ = bus;
    if (!bus_.isConnected())
        return;
    qDBusRegisterMetaType<ShortcutEntry>();
    qDBusRegisterMetaType<QList<ShortcutEntry>>();
    portalWatch_ = std::make_unique<QDBusServiceWatcher>(
        kService, bus_, QDBusServiceWatcher::WatchForOwnerChange);
    connect(portalWatch_.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString&, const QString& before, const QString& owner) {
            if (!owner.isEmpty())
                portalStarted(!before.isEmpty());
        });
    askVersion();
}

void PortalShortcut::portalStarted(bool replacedAnother)
{
    // A portal that our question started (nobody owned its name) answers
    // that question.
    if (stage_ == Stage::Asking && !replacedAnother)
        return;
    again_.stop();
    session_.clear();
    earlier_.reset();
    refusals_ = 0;
    askVersion();
}

void PortalShortcut::askVersion()
{
    stage_ = Stage::Asking;
    auto ask = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    ask << kInterface << QStringLiteral("version");
    // The portal is often started on its first call. No portal, or one
    // without global shortcuts, answers with an error: no error of ours, as
    // the double tap and the status item remain the ways in.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        versionKnown(call->reply());
    });
}

void PortalShortcut::versionKnown(const QDBusMessage& reply)
{
    stage_ = Stage::Idle;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return;
    const uint version = qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toUInt();
    // Versions 1 and 2 take what is sent here; a later one keeps them.
    if (version < 1)
        return;
    bus_.disconnect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
        SLOT(shortcutActivated(QDBusMessage)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
        SLOT(shortcutActivated(QDBusMessage)));
    if (earlier_) {
        createSession();
        return;
    }
    // Asked once the earlier widgets' sessions are known: one that is gone
    // from the portal by then was closed before our session is made.
    stage_ = Stage::Asking;
    earlier_ = std::make_unique<EarlierSessions>(bus_, kSessionToken, [this] { renew(); });
    earlier_->look([this] { createSession(); });
}

void PortalShortcut::renew()
{
    if (stage_ == Stage::Asking) {
        renewWhenAnswered_ = true;
        return;
    }
    if (stage_ != Stage::Bound)
        return;
    // Closed first: the portal keeps one session of a name for a connection.
    closeSession([this] { createSession(); });
}

void PortalShortcut::closeSession(std::function<void()> then)
{
    auto close = QDBusMessage::createMethodCall(kService, session_, kSessionInterface, QStringLiteral("Close"));
    session_.clear();
    stage_ = Stage::Idle;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(close), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [then = std::move(then)](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        then();
    });
}

void PortalShortcut::createSession()
{
    stage_ = Stage::Asking;
    // The shortcut goes with the session too: KDE's portal (5.27) registers
    // a session's shortcuts from there alone, and answers BindShortcuts by
    // opening its System Settings. The session's name stays the same from
    // one start to the next, as KDE keeps the user's trigger under it. Each
    // question has a request object of its own: an earlier one's may not
    // have gone yet.
    const int question = ++questions_;
    const QString token = QStringLiteral("mirel_create_") + QString::number(question);
    request(QStringLiteral("CreateSession"),
        {QVariantMap{{QStringLiteral("handle_token"), token},
            {QStringLiteral("session_handle_token"), kSessionToken},
            {QStringLiteral("shortcuts"), QVariant::fromValue(openChatShortcut())}}},
        token, SLOT(sessionCreated(QDBusMessage)), [this, question] {
            // A question to a portal that went is no longer the one asked.
            if (question == questions_)
                stage_ = Stage::Idle;
        });
}

QString PortalShortcut::requestPath(const QString& token) const
{
    QString sender = bus_.baseService();
    sender.remove(0, sender.startsWith(QLatin1Char(':')) ? 1 : 0);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

void PortalShortcut::request(const QString& method, const QList<QVariant>& arguments, const QString& token,
    const char* slot, std::function<void()> failed)
{
    // The answer may come before the call's reply: listen where it will be.
    const QString expected = requestPath(token);
    bus_.connect(kService, expected, kRequestInterface, QStringLiteral("Response"), this, slot);
    auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, expected, slot, failed = std::move(failed)](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *done;
        // No answer will come (the portal went, say).
        if (reply.isError()) {
            bus_.disconnect(kService, expected, kRequestInterface, QStringLiteral("Response"), this, slot);
            if (failed)
                failed();
            return;
        }
        // An older portal names its request object otherwise.
        if (reply.value().path() == expected)
            return;
        bus_.disconnect(kService, expected, kRequestInterface, QStringLiteral("Response"), this, slot);
        bus_.connect(kService, reply.value().path(), kRequestInterface, QStringLiteral("Response"), this, slot);
    });
}

void PortalShortcut::sessionCreated(const QDBusMessage& response)
{
    const auto arguments = response.arguments();
    bus_.disconnect(kService, response.path(), kRequestInterface, QStringLiteral("Response"), this,
        SLOT(sessionCreated(QDBusMessage)));
    if (stage_ != Stage::Asking || arguments.size() < 2)
        return;
    if (const uint code = arguments[0].toUInt(); code != 0) {
        refused(code);
        return;
    }
    const auto results = qdbus_cast<QVariantMap>(arguments[1]);
    session_ = pathText(results.value(QStringLiteral("session_handle")));
    stage_ = session_.isEmpty() ? Stage::Idle : Stage::Bound;
    refusals_ = 0;
    if (session_.isEmpty())
        return;
    if (std::exchange(renewWhenAnswered_, false)) {
        renew();
        return;
    }
    // A session that came with the shortcut bound needs no BindShortcuts;
    // the other portals bind it here.
    const QVariant listed = results.value(QStringLiteral("shortcuts"));
    if (listed.isValid()) {
        for (const ShortcutEntry& entry : qdbus_cast<QList<ShortcutEntry>>(listed)) {
            if (entry.id == kShortcutId)
                return;
        }
    }
    const QString token = QStringLiteral("mirel_bind");
    request(QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(openChatShortcut()), QString(),
            QVariantMap{{QStringLiteral("handle_token"), token}}},
        token, SLOT(ignoreResponse(QDBusMessage)));
}

void PortalShortcut::refused(uint response)
{
    stage_ = Stage::Idle;
    std::string said = std::string(sentences::kShortcutRefusedStart) + std::to_string(response);
    if (refusals_ < kQuestionsAgain) {
        const auto pause = kFirstPause * (1 << refusals_);
        ++refusals_;
        said += sentences::kShortcutRefusedAgainIn + std::to_string(pause.count() / 1000)
            + sentences::kShortcutRefusedSeconds;
        again_.start(pause);
    } else {
        said += sentences::kShortcutRefusedLast;
    }
    std::fprintf(stderr, "%s\n", said.c_str());
    std::fflush(stderr);
}

void PortalShortcut::shortcutActivated(const QDBusMessage& signal)
{
    const auto arguments = signal.arguments();
    if (session_.isEmpty() || arguments.size() < 2)
        return;
    if (pathText(arguments[0]) == session_ && arguments[1].toString() == kShortcutId)
        Q_EMIT activated();
}

} // namespace mirel::notch
