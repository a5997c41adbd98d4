/*
 * Chooses between two ways of setting the clock and passes each request to the chosen one.
 * MakeSystemClock asks for the process's capability first: without it the time service is the only
 * way, and with it ServiceFirstClock decides from what was found on the bus. That choice is fixed
 * in the constructor, so all steps of one move go the same way.
 */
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
    // Pid 0 means the caller itself. Version 3 of the interface fills two 32-bit words for each
    // set, hence the array; a single struct would be overrun.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    // CAP_SYS_TIME is number 25, so this tests bit 25 of the first word.
    return (data[CAP_TO_INDEX(CAP_SYS_TIME)].effective & CAP_TO_MASK(CAP_SYS_TIME)) != 0;
}

ServiceFirstClock::ServiceFirstClock(
    SettimeClock settime, TimedatedClock service, TimeServicePresence presence)
    : settime_(std::move(settime))
    , service_(std::move(service))
    , viaService_(presence != TimeServicePresence::Absent)
{
}

// Both clocks exist for the object's whole life, so the reference stays valid as long as it does.
Clock& ServiceFirstClock::chosen()
{
    if (viaService_)
        return service_;
    return settime_;
}

void ServiceFirstClock::authorize(Done done)
{
    chosen().authorize(std::move(done));
}

void ServiceFirstClock::findCarrier(CarrierDone done)
{
    chosen().findCarrier(std::move(done));
}

void ServiceFirstClock::readSync(SyncDone done)
{
    chosen().readSync(std::move(done));
}

void ServiceFirstClock::switchSync(bool on, Done done)
{
    chosen().switchSync(on, std::move(done));
}

void ServiceFirstClock::stepBy(Amount amountUs, Done done)
{
    chosen().stepBy(std::move(amountUs), std::move(done));
}

void ServiceFirstClock::stepTo(UtcMicros instant, Done done)
{
    chosen().stepTo(instant, std::move(done));
}

std::unique_ptr<Clock> MakeSystemClock(TimeServicePresence presence, TimedatedClock::Asking asking)
{
    const QDBusConnection bus = QDBusConnection::systemBus();
    constexpr std::chrono::seconds kSyncOffWait{5};
    // Without the capability, presence plays no part: clock_settime would be refused anyway.
    if (ProcessMaySetClock())
        return std::make_unique<ServiceFirstClock>(
            SettimeClock{}, TimedatedClock(bus, kSyncOffWait, asking), presence);
    return std::make_unique<TimedatedClock>(bus, kSyncOffWait, asking);
}

std::optional<bool> ClockSynchronized(QDBusConnection bus)
{
    constexpr int kTimeoutMs = 5000;  // a question at start-up: not worth a long wait
    if (!bus.isConnected())
        return std::nullopt;
    // This blocks the caller until the reply or the timeout.
    return BoolFromPropertyReply(bus.call(
        TimedatePropertyRequest(QStringLiteral("NTPSynchronized")), QDBus::Block, kTimeoutMs));
}

}  // namespace velmora
