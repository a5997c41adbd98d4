#pragma once
// Picks the way this process sets the computer's clock. The time service
// sets it wherever it is on the system bus, even for a process that holds
// CAP_SYS_TIME: it writes the hardware clock too, so the time it sets
// outlasts a restart, and it asks root for no password. Only a process with
// that capability and no time service (in a container, say) sets the clock
// itself with clock_settime. The way is decided once, at start-up, and
// never by waiting for the service. It also asks the service whether the
// clock is synchronised with network time; it reads and sets nothing else.

#include "platform/settime_clock.h"
#include "platform/system_time_clock.h"
#include "platform/time_service_presence.h"
#include "platform/timedated_clock.h"

#include <QDBusConnection>

#include <memory>
#include <optional>

namespace velmora {

// Whether CAP_SYS_TIME is in the process's effective set. Root normally
// holds it, but not always (in a container, for one), and it is what the
// kernel checks, so this is asked rather than the user id.
bool ProcessMaySetClock();

// For a process that may set the clock itself: the clock is set and the
// sync switched through the time service if start-up found it on the bus
// (or could not tell), with clock_settime if it found none. Nothing is
// asked again at Start: a service that answers late must not hold it.
class ServiceFirstClock : public SystemTimeClock {
public:
    ServiceFirstClock(SettimeClock settime, TimedatedClock service, TimeServicePresence presence);

    void findCarrier(CarrierDone done) override;
    void authorize(Done done) override;
    void cancelAsking() override { service_.cancelAsking(); }
    void readSync(SyncDone done) override;
    void switchSync(bool on, Done done) override;
    void stepBy(Amount amountUs, Done done) override;
    void stepTo(UtcMicros instant, Done done) override;

private:
    Clock& chosen();

    SettimeClock settime_;
    TimedatedClock service_;
    bool viaService_;
};

// The clock for this process, chosen by ProcessMaySetClock() and, for a
// process that may set the clock, by what start-up found on the bus;
// `asking` says whether the time service and polkit may ask for a password.
std::unique_ptr<Clock> MakeSystemClock(
    TimeServicePresence presence, TimedatedClock::Asking asking = TimedatedClock::Asking::Allowed);

// The time service's NTPSynchronized: whether the kernel's clock is kept
// synchronised with network time. Empty when the service does not say.
std::optional<bool> ClockSynchronized(QDBusConnection bus = QDBusConnection::systemBus());

}  // namespace velmora
