#pragma once
// A clock for tests: it keeps the true time apart from its own reading, so
// a test can see how far a time slip moved it. It advances only when told
// (or by a fixed step per reading), records every setting, and can refuse
// the next authorization or setting. It never touches the machine's clock.

#include "platform/clock.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora {

class FakeClock : public Clock {
public:
    static constexpr double kSecond = 1.0 / 86400.0;

    explicit FakeClock(DateValue trueNow = 36526.5) : trueNow_(trueNow) {}

    // The fake's own model of the world.
    DateValue trueNow() const { return trueNow_; }
    DateValue reading() const { return trueNow_ + offset_; }
    void advanceSeconds(double s) { trueNow_ += s * kSecond; }
    void setSecondsPerRead(double s) { secondsPerRead_ = s; }

    bool syncOn = false;
    std::optional<std::string> refuseAcquire;  // refuses every acquire while set
    std::optional<std::string> refuseSet;      // refuses every setting while set
    std::optional<std::string> refuseSyncOn;   // refuses to switch the sync on again
    std::vector<DateValue> settings;
    int reads = 0;
    int acquires = 0;

    DateValue readPresent() override
    {
        ++reads;
        const DateValue v = reading();
        advanceSeconds(secondsPerRead_);
        return v;
    }

    bool canTake(DateValue local) const override
    {
        return local >= 25569.0 && local < 73051.0;  // 1970 to the end of 2099
    }

    // A skipped hour, as daylight saving makes one: a setting inside
    // [gapStart, gapStart + 1 h) shows one hour later.
    std::optional<DateValue> gapStart;

    DateValue shownAfterSetting(DateValue local) const override
    {
        const double hour = 1.0 / 24.0;
        if (gapStart && local >= *gapStart && local < *gapStart + hour)
            return local + hour;
        return local;
    }

    ClockResult acquire(bool& syncWasOn) override
    {
        ++acquires;
        if (refuseAcquire)
            return ClockResult::failure(*refuseAcquire);
        syncWasOn = syncOn;
        syncOn = false;
        return ClockResult::success();
    }

    ClockResult setLocal(DateValue local) override
    {
        if (refuseSet)
            return ClockResult::failure(*refuseSet);
        settings.push_back(local);
        offset_ = shownAfterSetting(local) - trueNow_;
        return ClockResult::success();
    }

    ClockResult restoreSync(bool syncWasOn) override
    {
        if (syncWasOn && refuseSyncOn)
            return ClockResult::failure(*refuseSyncOn);
        if (syncWasOn)
            syncOn = true;
        return ClockResult::success();
    }

private:
    DateValue trueNow_;
    DateValue offset_ = 0;
    double secondsPerRead_ = 0;
};

}  // namespace velmora
