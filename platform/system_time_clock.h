#pragma once
// The part that every clock of this computer shares: it reads the system
// clock and converts dates in the system time zone (local_time). How the
// clock is set, and whether time synchronisation is switched, is left to
// the classes built on it.

#include "platform/clock.h"
#include "platform/local_time.h"

namespace velmora {

class SystemTimeClock : public Clock {
public:
    DateValue readPresent() override { return ReadLocalNow(); }
    bool canTake(DateValue local) const override { return IsSettableLocal(local); }
    DateValue shownAfterSetting(DateValue local) const override { return ShownAfterSetting(local); }
};

}  // namespace velmora
