#include "native/notch/platform/session_bus/BusReadiness.h"

#include <chrono>

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include "native/notch/platform/session_bus/SessionBusProbe.h"
#include "native/notch/platform/x11/X11AccessibilityBus.h"

namespace mirel::notch {

namespace {

using namespace std::chrono_literals;

// A session bus answers in milliseconds; the widget shows within two
// seconds whatever the bus does.
constexpr auto kSessionBusPatience = 1s;
constexpr auto kAccessibilityBusPatience = 300ms;

} // namespace

BusReadiness::BusReadiness(BusReadiness&&) noexcept = default;
BusReadiness::~BusReadiness() = default;

BusReadiness BusReadiness::settle()
{
    BusReadiness readiness;
    readiness.address_ = SessionBusProbe::sessionBusAddress();
    if (!readiness.address_)
        return readiness;
    auto probe = SessionBusProbe::start(*readiness.address_);
    if (probe->settleWithin(kSessionBusPatience) != SessionBusProbe::State::Asking)
        return readiness;
    readiness.silent_ = std::move(probe);
    readiness.hidden_ = std::make_unique<HiddenSessionBus>();
    // Qt's bridge, told the accessibility bus's address, connects to it
    // directly and never asks the session bus.
    auto accessibility = x11AccessibilityBusAddress();
    if (accessibility && qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS")
        && SessionBusProbe::start(*accessibility)->settleWithin(kAccessibilityBusPatience)
            == SessionBusProbe::State::Answered)
        qputenv("AT_SPI_BUS_ADDRESS", QByteArray::fromStdString(*accessibility));
    return readiness;
}

void BusReadiness::qtStarted()
{
    if (!hidden_)
        return;
    // Qt keeps its failed default connection for the run, so the programs
    // we start may see the real bus again.
    (void)QDBusConnection::sessionBus();
    hidden_->restoreEnvironment();
}

void BusReadiness::whenAnswered(QObject* context, std::function<void(const QDBusConnection&)> join)
{
    if (!address_)
        return;
    if (!silent_) {
        join(QDBusConnection::sessionBus());
        return;
    }
    silent_->whenAnswered([context = QPointer<QObject>(context), join = std::move(join),
                              address = QString::fromStdString(*address_)] {
        QMetaObject::invokeMethod(
            context,
            [join, address] { join(QDBusConnection::connectToBus(address, QStringLiteral("mirel-session"))); },
            Qt::QueuedConnection);
    });
}

void BusReadiness::stop()
{
    silent_.reset();
}

} // namespace mirel::notch
