#pragma once
// Picks the way this process sets the computer's clock. A process that holds
// CAP_SYS_TIME sets it itself with clock_settime and uses the time service
// only to switch automatic time synchronisation off and on, and does
// without it where there is none; any other process sets the clock through
// the time service, which asks for authorization.

#include "platform/clock.h"
#include "platform/settime_clock.h"
#include "platform/timedated_clock.h"

#include <memory>

namespace velmora {

// Whether CAP_SYS_TIME is in the process's effective set. Root normally
// holds it, but not always (in a container, for one), and it is what the
// kernel checks, so this is asked rather than the user id.
bool ProcessMaySetClock();

// Sets through clock_settime; switches the sync through the time service
// when that service is there.
class SelfSettingClock : public Clock {
public:
    SelfSettingClock(SettimeClock settime, TimedatedClock service);

    DateValue readPresent() override;
    bool canTake(DateValue local) const override;
    DateValue shownAfterSetting(DateValue local) const override;
    ClockResult acquire(bool& syncWasOn) override;
    ClockResult setLocal(DateValue local) override;
    ClockResult restoreSync(bool syncWasOn) override;

private:
    SettimeClock settime_;
    TimedatedClock service_;
};

// The clock for this process, chosen by ProcessMaySetClock().
std::unique_ptr<Clock> MakeSystemClock();

}  // namespace velmora
