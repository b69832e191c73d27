// A Secret Service that takes every call and never answers, as a keyring
// does whose unlock prompt nobody sees, or a hung daemon: owns the service's
// name on the session bus, accepts each call on any object, replies to none,
// and reports each as one JSON line on standard output ("ready" once it owns
// the name). It ends when its input ends.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QSocketNotifier>

#include <cstdio>
#include <iostream>

#include <unistd.h>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

void report(const json& line)
{
    std::cout << line.dump() << std::endl;
}

class SilentService : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        report({{"call", message.member().toStdString()}, {"interface", message.interface().toStdString()},
            {"path", message.path().toStdString()}});
        // Taken, never answered: the caller waits for its own time-out.
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    SilentService service;
    if (!bus.isConnected() || !bus.registerVirtualObject(QStringLiteral("/"), &service, QDBusConnection::SubPath)
        || !bus.registerService(QStringLiteral("org.freedesktop.secrets"))) {
        std::fprintf(stderr, "fake-secret-service: no session bus or the name is taken\n");
        return 1;
    }
    report({{"call", "ready"}});
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}
