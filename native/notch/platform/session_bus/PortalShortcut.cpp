#include "native/notch/platform/session_bus/PortalShortcut.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include "native/notch/platform/session_bus/BusReadiness.h"

namespace mirel::notch {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kShortcutId = QStringLiteral("open-chat");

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
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return;
    const uint version = qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toUInt();
    // Versions 1 and 2 take what is sent here; a later one keeps them.
    if (version < 1)
        return;
    bus_.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
        SLOT(shortcutActivated(QDBusMessage)));
    // The shortcut goes with the session too: KDE's portal (5.27) registers
    // a session's shortcuts from there alone, and answers BindShortcuts by
    // opening its System Settings. The session's name stays the same from
    // one start to the next, as KDE keeps the user's trigger under it.
    const QString token = QStringLiteral("mirel_create");
    request(QStringLiteral("CreateSession"),
        {QVariantMap{{QStringLiteral("handle_token"), token},
            {QStringLiteral("session_handle_token"), QStringLiteral("mirel_session")},
            {QStringLiteral("shortcuts"), QVariant::fromValue(openChatShortcut())}}},
        token, SLOT(sessionCreated(QDBusMessage)));
}

QString PortalShortcut::requestPath(const QString& token) const
{
    QString sender = bus_.baseService();
    sender.remove(0, sender.startsWith(QLatin1Char(':')) ? 1 : 0);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

void PortalShortcut::request(const QString& method, const QList<QVariant>& arguments, const QString& token, const char* slot)
{
    // The answer may come before the call's reply: listen where it will be.
    const QString expected = requestPath(token);
    bus_.connect(kService, expected, kRequestInterface, QStringLiteral("Response"), this, slot);
    auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, expected, slot](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *done;
        // An older portal names its request object otherwise.
        if (reply.isError() || reply.value().path() == expected)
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
    if (!session_.isEmpty() || arguments.size() < 2 || arguments[0].toUInt() != 0)
        return;
    const auto results = qdbus_cast<QVariantMap>(arguments[1]);
    session_ = pathText(results.value(QStringLiteral("session_handle")));
    if (session_.isEmpty())
        return;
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

void PortalShortcut::shortcutActivated(const QDBusMessage& signal)
{
    const auto arguments = signal.arguments();
    if (session_.isEmpty() || arguments.size() < 2)
        return;
    if (pathText(arguments[0]) == session_ && arguments[1].toString() == kShortcutId)
        Q_EMIT activated();
}

} // namespace mirel::notch
