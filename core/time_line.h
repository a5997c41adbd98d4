#pragma once
// The time line the machine is on: whether a time slip is in force, the
// kept real time (the keeper: the instant read before anything moved, plus
// the boot time since), and how far the slipped present runs from it.
// CalcTimes gives the present and the real time from it at any moment, in
// Demo mode and out of it. It moves no clock and decides nothing: the
// errands tell it when a time slip begins, moves further and ends.

#include "core/clock.h"
#include "core/date_fields.h"
#include "core/local_time.h"
#include "core/real_time.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace velmora {

class TimeLine {
public:
    explicit TimeLine(Clock& clock);

    // Where the real time comes from while another traveller keeps the
    // clock slipped and this copy is at the real time: the real time now,
    // or nothing when no such time slip is known. None by default.
    using RealTimeElsewhere = std::function<std::optional<UtcMicros>()>;
    void setRealTimeElsewhere(RealTimeElsewhere source) { realTimeElsewhere_ = std::move(source); }

    // Whether a time slip is in force: from the moment the clock (or in Demo
    // mode the display) has moved until Back has succeeded.
    bool Slipped() const { return keeper_.has_value(); }

    // A time slip is in force from now on, or moves further: the real time
    // is the keeper's, the present runs offsetUs from it, and the
    // destination (for DestDate) is where it went.
    void slip(
        const RealTimeAnchor& keeper, std::int64_t offsetUs, UtcMicros destination, bool syncWasOn);
    // The real time again.
    void back();

    // The keeper, from the moment a time slip is decided until Back has
    // succeeded; the real time now is the keeper's when there is one.
    const std::optional<RealTimeAnchor>& keeper() const { return keeper_; }
    std::optional<UtcMicros> KeptRealTime() const;
    // The real time as a time slip would keep it from now: the keeper's,
    // or the clock's reading (or another traveller's real time) with the
    // boot time of now.
    RealTimeAnchor keeperFromNow() const;
    // The present as the rows show it: the clock, or in Demo mode while
    // slipped the kept real time moved by the offset.
    UtcMicros presentUtc(bool demo) const;

    // The present minus the real time while slipped, in whole seconds as a
    // slip from the pad sets it; 0 at the real time.
    std::int64_t SlipOffsetUs() const { return slipOffsetUs_; }
    // Whether automatic time synchronisation was on before the clock was first moved.
    bool SyncWasOn() const { return syncWasOn_; }

    // The present and the real time now, from one reading of the clock (or
    // none, in Demo mode while slipped), split into the rows' fields.
    void CalcTimes(DateFields& present, DateFields& real, std::int16_t demo);

    DateValue PresentDate() const { return presentDate_; }
    DateValue RealDate() const { return realDate_; }
    DateValue DestDate() const { return destDate_; }
    // The real time minus the present, as date values: derived on every
    // CalcTimes; 0 when no time slip is in force.
    DateValue TimeDiff() const { return timeDiff_; }
    DateFields& PresentTime() { return presentTime_; }
    DateFields& RealTime() { return realTime_; }
    // A reading of the present as the errands take it, kept for the rows.
    void showPresent(const LocalReading& present);

private:
    Clock& clock_;
    RealTimeElsewhere realTimeElsewhere_;
    std::optional<RealTimeAnchor> keeper_;
    std::int64_t slipOffsetUs_ = 0;
    bool syncWasOn_ = false;

    DateValue presentDate_ = 0;
    DateValue realDate_ = 0;
    DateValue destDate_ = 0;
    DateValue timeDiff_ = 0;
    // Blank until the first tick, so that an early paint shows dark fields.
    DateFields presentTime_ = NoTime;
    DateFields realTime_ = NoTime;
};

}  // namespace velmora
