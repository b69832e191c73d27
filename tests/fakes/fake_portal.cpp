// The desktop's global shortcuts portal on a private session bus: owns the
// portal's name, answers CreateSession and BindShortcuts with their Response
// signals as the portal does, and reports each call it received as one JSON
// line on standard output ("ready" once it owns the name). A line
// "activate ID" on standard input sends Activated for the last session.
// With --binds-at-creation it answers as KDE's portal 5.27 does: the
// shortcuts given to CreateSession are bound, and listed in its results
// with their triggers. With --refuse N it answers the first N
// CreateSession calls with response 2, as a portal that refuses the
// session does. A session closed by its client (Session.Close) is
// reported as the call "Close".

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <string>

#include <unistd.h>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// A fake global shortcuts portal for tests. main registers the Shortcut D-Bus types, claims the
// bus name and routes every message at or below kPath into Portal::handleMessage, which dispatches
// by interface, member and signature. CreateSession and BindShortcuts each report one JSON line,
// then respond: the method reply carries the request path, and the Response signal on that path
// follows on a later event-loop turn. session_ holds the path of the last accepted session;
// Activated and the knownSession flags read it. Standard input is read only from the event loop,
// through a socket notifier.
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

void report(const json& line)
{
    // std::endl flushes, so a test reading the pipe sees each line as soon as it is written.
    std::cout << line.dump() << std::endl;
}

std::string text(const QVariant& value)
{
    return value.toString().toStdString();
}

// a{sv} as JSON, its string values as they came (others by type name).
json options(const QVariantMap& map)
{
    // QVariantMap is a QMap, so the keys come out sorted whatever order the caller sent them in.
    json out = json::object();
    for (auto it = map.begin(); it != map.end(); ++it)
        out[it.key().toStdString()] = it.value().metaType() == QMetaType::fromType<QString>()
            ? json(text(it.value()))
            : json(std::string("<") + it.value().typeName() + ">");
    return out;
}

struct Shortcut {
    QString id;
    QVariantMap properties;
};

// Writes a Shortcut as the D-Bus structure (sa{sv}): the id, then its property map.
QDBusArgument& operator<<(QDBusArgument& argument, const Shortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

// The reading counterpart of operator<<; qDBusRegisterMetaType needs both.
const QDBusArgument& operator>>(const QDBusArgument& argument, Shortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

json shortcutsJson(const QList<Shortcut>& shortcuts)
{
    json out = json::array();
    for (const Shortcut& shortcut : shortcuts)
        out.push_back({{"id", shortcut.id.toStdString()}, {"properties", options(shortcut.properties)}});
    return out;
}

} // namespace

// Declared at global scope, as the macro requires, so QVariant::fromValue and qdbus_cast accept
// Shortcut and lists of it.
Q_DECLARE_METATYPE(Shortcut)

namespace {

class Portal : public QDBusVirtualObject {
public:
    Portal(QDBusConnection bus, bool bindsAtCreation, int refusals)
        : bus_(std::move(bus))
        , bindsAtCreation_(bindsAtCreation)
        , refusals_(refusals)
    {
    }
    // An empty string: no interfaces are offered to introspection.
    QString introspect(const QString&) const override { return {}; }

    // Session.Close is checked before the path test because session objects lie below kPath, not
    // at it. Returning false leaves a message unhandled.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        if (message.interface() == QLatin1String("org.freedesktop.portal.Session")
            && message.member() == QLatin1String("Close")) {
            report({{"call", "Close"}, {"session", message.path().toStdString()},
                {"knownSession", message.path() == session_}});
            return answer(message, {});
        }
        if (message.path() != kPath)
            return false;
        const QString member = message.member();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get"))
            return answer(message, {QVariant::fromValue(QDBusVariant(uint(2)))});
        if (message.interface() != kInterface)
            return false;
        // A call with the right name but wrong argument types falls through to the InvalidArgs
        // reply below and is reported with its signature.
        if (member == QLatin1String("CreateSession") && message.signature() == QLatin1String("a{sv}"))
            return createSession(message);
        if (member == QLatin1String("BindShortcuts") && message.signature() == QLatin1String("oa(sa{sv})sa{sv}"))
            return bindShortcuts(message);
        report({{"call", member.toStdString()}, {"error", "signature " + message.signature().toStdString()}});
        bus_.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("wrong arguments")));
        return true;
    }

    void activate(const QString& id)
    {
        auto signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("Activated"));
        // The timestamp is always 1000 and the options are empty; the session is whichever one
        // CreateSession accepted last.
        signal << QVariant::fromValue(QDBusObjectPath(session_)) << id << qulonglong(1000) << QVariantMap();
        bus_.send(signal);
    }

private:
    bool answer(const QDBusMessage& message, const QList<QVariant>& values)
    {
        bus_.send(message.createReply(values));
        return true;
    }
    // The request object a call's Response comes from, as the portal names it.
    QString requestPath(const QDBusMessage& message, const QString& token)
    {
        // The unique name minus its colon, dots made underscores: sender ":1.42" and token "t1"
        // give kPath + "/request/1_42/t1".
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        return kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    }
    // The reply first, then the Response on the request object.
    bool respond(const QDBusMessage& message, const QString& request, const QVariantMap& results, uint code = 0)
    {
        // The reply goes out first and the signal is queued with a zero timer, so the client has
        // the request path before the Response arrives on it. The lambda holds copies of request
        // and results.
        answer(message, {QVariant::fromValue(QDBusObjectPath(request))});
        QTimer::singleShot(0, [this, request, results, code] {
            auto response = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"));
            response << code << results;
            bus_.send(response);
        });
        return true;
    }
    bool createSession(const QDBusMessage& message)
    {
        // take removes the shortcuts entry, so the reported options list only the others.
        auto given = qdbus_cast<QVariantMap>(message.arguments().at(0));
        // The shortcuts option is a(sa{sv}); a wrong type is reported as such.
        const QVariant offered = given.take(QStringLiteral("shortcuts"));
        json line{{"call", "CreateSession"}, {"options", options(given)}};
        QList<Shortcut> shortcuts;
        if (offered.isValid()) {
            // A nested container inside a variant arrives still marshalled as a QDBusArgument, so
            // its signature can be checked before it is cast.
            const auto argument = offered.value<QDBusArgument>();
            if (argument.currentSignature() == QLatin1String("a(sa{sv})")) {
                shortcuts = qdbus_cast<QList<Shortcut>>(argument);
                line["shortcuts"] = shortcutsJson(shortcuts);
            } else {
                line["shortcuts"] = "signature " + argument.currentSignature().toStdString();
            }
        }
        const QString request = requestPath(message, given.value(QStringLiteral("handle_token")).toString());
        // With --refuse 2, the first two calls are refused and the third succeeds. A refused call
        // leaves session_ unchanged.
        if (refusals_ > 0) {
            --refusals_;
            line["refused"] = true;
            report(line);
            return respond(message, request, QVariantMap(), 2);
        }
        report(line);
        // The same sender mangling as requestPath, here for the session object.
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        session_ = kPath + QStringLiteral("/session/") + sender + QLatin1Char('/')
            + given.value(QStringLiteral("session_handle_token")).toString();
        QVariantMap results{{QStringLiteral("session_handle"), session_}};
        // Binding at creation applies only when shortcuts were given with the right signature.
        // Each loses its preferred_trigger and gets the same fixed trigger description.
        if (bindsAtCreation_ && !shortcuts.isEmpty()) {
            for (Shortcut& shortcut : shortcuts) {
                shortcut.properties.remove(QStringLiteral("preferred_trigger"));
                shortcut.properties.insert(QStringLiteral("trigger_description"), QStringLiteral("Ctrl+Alt+Space"));
            }
            results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(shortcuts));
        }
        return respond(message, request, results);
    }
    bool bindShortcuts(const QDBusMessage& message)
    {
        const auto arguments = message.arguments();
        json shortcuts = json::array();
        // The signature was checked in handleMessage, so argument 1 is known to be an array of
        // (sa{sv}) and is walked by hand.
        const auto list = arguments.at(1).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString id;
            QVariantMap properties;
            list.beginStructure();
            list >> id >> properties;
            list.endStructure();
            shortcuts.push_back({{"id", id.toStdString()}, {"properties", options(properties)}});
        }
        list.endArray();
        const auto given = qdbus_cast<QVariantMap>(arguments.at(3));
        // knownSession is false for a session path other than the last accepted one, e.g. a stale
        // or refused session.
        report({{"call", "BindShortcuts"}, {"session", arguments.at(0).value<QDBusObjectPath>().path().toStdString()},
            {"knownSession", arguments.at(0).value<QDBusObjectPath>().path() == session_},
            {"shortcuts", shortcuts}, {"parentWindow", text(arguments.at(2))}, {"options", options(given)}});
        // The Response for BindShortcuts always carries empty results.
        return respond(message, requestPath(message, given.value(QStringLiteral("handle_token")).toString()),
            QVariantMap());
    }

    QDBusConnection bus_;
    bool bindsAtCreation_;
    int refusals_;
    // Empty until the first accepted CreateSession; each later accepted one overwrites it.
    QString session_;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Registered before any message is handled, since both casts and the results variant rely on
    // it.
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype refuse = arguments.indexOf(QStringLiteral("--refuse"));
    // Index 0 is the program name, hence the > 0 test. A missing value gives 0 refusals, and so
    // does a non-numeric one, because toInt returns 0.
    const int refusals = refuse > 0 && refuse + 1 < arguments.size() ? arguments.at(refuse + 1).toInt() : 0;
    Portal portal(bus, arguments.contains(QStringLiteral("--binds-at-creation")), refusals);
    // Its sessions' objects lie below the portal's own.
    if (!bus.isConnected() || !bus.registerVirtualObject(kPath, &portal, QDBusConnection::SubPath)
        || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        // The object is registered before the name is claimed, so calls that come once the name is
        // visible already have a handler.
        std::fprintf(stderr, "fake-portal: no session bus or the name is taken\n");
        return 1;
    }
    report({{"call", "ready"}});

    // Reading stdin only from the notifier keeps D-Bus handling and activate on the one event-loop
    // thread.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        // Lines that came together wait in the stream's buffer.
        do {
            std::string line;
            if (!std::getline(std::cin, line)) {
                QCoreApplication::quit();
                return;
            }
            // 9 is the length of "activate "; the rest of the line is the shortcut id, spaces
            // included.
            if (line.rfind("activate ", 0) == 0)
                portal.activate(QString::fromStdString(line.substr(9)));
        } while (std::cin.rdbuf()->in_avail() > 0);
    });
    return QCoreApplication::exec();
}
