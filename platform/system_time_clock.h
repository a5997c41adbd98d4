#pragma once
// The part that every clock of this computer shares: it reads the system
// clock and the time since boot, and converts dates in the system time zone
// (local_time), and tells whether a process that carries a move still runs.
// How the clock is moved, and whether time synchronisation is switched, is
// left to the classes built on it.

#include "core/clock.h"
#include "core/local_time.h"
#include "platform/system_boot_info.h"
#include "platform/system_now.h"

namespace velmora {

class SystemTimeClock : public Clock {
public:
    UtcMicros readUtc() override { return ReadUtcNow(); }
    std::int64_t bootTimeNs() const override { return SystemBootInfo().bootTimeNs(); }
    bool canTake(DateValue local) const override { return IsSettableLocal(local); }
    // A carrier named "pid:start time" runs while that very process does.
    bool carrierRuns(const std::string& carrier) const override;
};

}  // namespace velmora
