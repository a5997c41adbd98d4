#include "core/time_line.h"

namespace velmora {

TimeLine::TimeLine(Clock& clock)
    : clock_(clock)
{
}

void TimeLine::slip(
    const RealTimeAnchor& keeper, std::int64_t offsetUs, UtcMicros destination, bool syncWasOn)
{
    keeper_ = keeper;
    slipOffsetUs_ = offsetUs;
    syncWasOn_ = syncWasOn;
    FollowSystemZone();
    destDate_ = LocalOf(destination).value;
    const UtcMicros real = keeper.at(clock_.bootTimeNs());
    timeDiff_ = LocalOf(real).value - LocalOf(real + offsetUs).value;
}

void TimeLine::back()
{
    keeper_.reset();
    slipOffsetUs_ = 0;
    syncWasOn_ = false;
    timeDiff_ = 0;
}

std::optional<UtcMicros> TimeLine::KeptRealTime() const
{
    if (!keeper_)
        return std::nullopt;
    return keeper_->at(clock_.bootTimeNs());
}

RealTimeAnchor TimeLine::keeperFromNow() const
{
    if (keeper_)
        return *keeper_;
    const std::int64_t boot = clock_.bootTimeNs();
    if (realTimeElsewhere_) {
        if (const std::optional<UtcMicros> elsewhere = realTimeElsewhere_())
            return {*elsewhere, boot};
    }
    return {clock_.readUtc(), boot};
}

UtcMicros TimeLine::presentUtc(bool demo) const
{
    if (keeper_ && demo)
        return keeper_->at(clock_.bootTimeNs()) + slipOffsetUs_;
    return clock_.readUtc();
}

void TimeLine::showPresent(const LocalReading& present)
{
    presentDate_ = present.value;
    presentTime_ = present.shown;
}

void TimeLine::CalcTimes(DateFields& present, DateFields& real, std::int16_t demo)
{
    // One reading of the clock, or in Demo mode while slipped none: the
    // real time is the keeper's, and Demo mode's present runs from it.
    UtcMicros presentUtc = 0;
    UtcMicros realUtc = 0;
    if (!keeper_) {
        presentUtc = realUtc = clock_.readUtc();
        // The clock reads another traveller's destination: its marker knows better.
        if (realTimeElsewhere_) {
            if (const std::optional<UtcMicros> elsewhere = realTimeElsewhere_())
                realUtc = *elsewhere;
        }
    } else {
        realUtc = keeper_->at(clock_.bootTimeNs());
        presentUtc = demo != 0 ? realUtc + slipOffsetUs_ : clock_.readUtc();
    }
    FollowSystemZone();
    const LocalReading shownPresent = LocalOf(presentUtc);
    const LocalReading shownReal = realUtc == presentUtc ? shownPresent : LocalOf(realUtc);
    presentDate_ = shownPresent.value;
    realDate_ = shownReal.value;
    timeDiff_ = keeper_ ? realDate_ - presentDate_ : 0;
    // The present in whole seconds: a second shows from the moment it starts.
    present = shownPresent.shown;
    real = shownReal.shown;
}

}  // namespace velmora
