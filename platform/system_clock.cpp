#include "platform/system_clock.h"

#include "platform/timedate_property.h"

#include <QDBusMessage>
#include <QDBusVariant>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

namespace velmora {

bool ProcessMaySetClock()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[CAP_TO_INDEX(CAP_SYS_TIME)].effective & CAP_TO_MASK(CAP_SYS_TIME)) != 0;
}

ServiceFirstClock::ServiceFirstClock(SettimeClock settime, TimedatedClock service)
    : settime_(std::move(settime))
    , service_(std::move(service))
{
}

void ServiceFirstClock::authorize(Done done)
{
    viaService_.reset();
    withChosen(
        [done = std::move(done)](Clock& clock) mutable { clock.authorize(std::move(done)); });
}

void ServiceFirstClock::findCarrier(CarrierDone done)
{
    withChosen(
        [done = std::move(done)](Clock& clock) mutable { clock.findCarrier(std::move(done)); });
}

void ServiceFirstClock::readSync(SyncDone done)
{
    withChosen([done = std::move(done)](Clock& clock) mutable { clock.readSync(std::move(done)); });
}

void ServiceFirstClock::switchSync(bool on, Done done)
{
    withChosen([on, done = std::move(done)](
                   Clock& clock) mutable { clock.switchSync(on, std::move(done)); });
}

void ServiceFirstClock::stepBy(Amount amountUs, Done done)
{
    withChosen([amountUs = std::move(amountUs), done = std::move(done)](
                   Clock& clock) mutable { clock.stepBy(std::move(amountUs), std::move(done)); });
}

void ServiceFirstClock::withChosen(std::function<void(Clock&)> then)
{
    if (viaService_)
        return then(*viaService_ ? static_cast<Clock&>(service_) : static_cast<Clock&>(settime_));
    service_.probe([this, then = std::move(then)](bool available) {
        viaService_ = available;
        then(available ? static_cast<Clock&>(service_) : static_cast<Clock&>(settime_));
    });
}

std::unique_ptr<Clock> MakeSystemClock(TimedatedClock::Asking asking)
{
    const QDBusConnection bus = QDBusConnection::systemBus();
    constexpr std::chrono::seconds kSyncOffWait{5};
    if (ProcessMaySetClock())
        return std::make_unique<ServiceFirstClock>(
            SettimeClock{}, TimedatedClock(bus, kSyncOffWait, asking));
    return std::make_unique<TimedatedClock>(bus, kSyncOffWait, asking);
}

std::optional<bool> ClockSynchronized(QDBusConnection bus)
{
    constexpr int kTimeoutMs = 5000;  // a question at start-up: not worth a long wait
    if (!bus.isConnected())
        return std::nullopt;
    return BoolFromPropertyReply(bus.call(
        TimedatePropertyRequest(QStringLiteral("NTPSynchronized")), QDBus::Block, kTimeoutMs));
}

}  // namespace velmora
