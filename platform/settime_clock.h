#pragma once
// A clock that the process sets itself with clock_settime(CLOCK_REALTIME),
// for a process that holds the capability to (root with CAP_SYS_TIME). It needs
// no authorization and leaves automatic time synchronisation alone: it
// reports the sync as off; switching it is the time service's business.
// Every call completes at once. The system call is injected, so that tests
// see what would be set.

#include "platform/system_time_clock.h"

#include <ctime>
#include <functional>

namespace velmora {

class SettimeClock : public SystemTimeClock {
public:
    // Sets CLOCK_REALTIME; returns 0 or an errno value.
    using SetRealtime = std::function<int(const std::timespec&)>;

    // The real system call, for the program; never for tests.
    static int SetRealtimeForReal(const std::timespec& when);

    explicit SettimeClock(SetRealtime setRealtime = &SettimeClock::SetRealtimeForReal);

    void authorize(Done done) override { done(Result::success()); }
    void readSync(SyncDone done) override { done(Result::success(), false); }
    void switchSync(bool, Done done) override { done(Result::success()); }
    // Sets CLOCK_REALTIME to its own reading plus the amount, worked out at the call.
    void stepBy(Amount amountUs, Done done) override { done(step(amountUs)); }
    // Sets CLOCK_REALTIME to the instant.
    void stepTo(UtcMicros instant, Done done) override { done(set(instant)); }

private:
    Result step(const Amount& amountUs);
    Result set(UtcMicros instant);

    SetRealtime setRealtime_;
};

}  // namespace velmora
