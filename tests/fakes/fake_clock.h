#pragma once
// A clock for tests: it keeps the true time (an instant) apart from its own
// reading, and a time since boot that runs with the true time, suspend
// included, so a test can see how far a time slip moved the clock, let the
// machine sleep, let another program step the clock or put it right, and
// change the time zone (through TZ, which the program reads as it would the
// system's). It advances only when told (or by a fixed step per reading),
// records where every move of the clock landed, and can refuse the next
// authorization or setting. It is the boot that a recorder measures against,
// too. It never touches the machine's clock.

#include "core/boot_info.h"
#include "core/clock.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

class FakeClock : public Clock, public BootInfo {
public:
    static constexpr double kSecond = 1.0 / 86400.0;

    // trueNow is a local date value in the time zone in force at construction.
    explicit FakeClock(DateValue trueNow = 36526.5) : trueUtc_(UtcFromLocal(trueNow).value_or(0)) {}

    // The fake's own model of the world.
    UtcMicros trueUtc() const { return trueUtc_; }
    UtcMicros clockUtc() const { return trueUtc_ + offsetUs_; }
    // Local date values, in the time zone in force now.
    DateValue trueNow() const { return LocalFromUtc(trueUtc_); }
    DateValue reading() const { return LocalFromUtc(clockUtc()); }
    // Time passes, for the clock and for the boot alike: a suspend too.
    void advanceSeconds(double s) { advanceMicros(std::llround(s * 1e6)); }
    void advanceMicros(std::int64_t us)
    {
        trueUtc_ += us;
        bootNs_ += us * 1000;
    }
    void setSecondsPerRead(double s) { secondsPerRead_ = s; }
    // The machine starts again: a new boot id, and the time since boot
    // begins anew; the clock runs on as the hardware clock kept it.
    void restart(double secondsUp, std::string newBootId = "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d")
    {
        bootIdNow = std::move(newBootId);
        bootNs_ = std::llround(secondsUp * 1e9);
    }
    // Another program steps the clock, or puts it to the true time.
    void stepByOthers(double seconds) { offsetUs_ += std::llround(seconds * 1e6); }
    void putRightByOthers() { offsetUs_ = 0; }

    bool syncOn = false;
    std::optional<std::string> refuseAcquire;  // refuses every acquire while set
    std::optional<std::string> refuseSet;      // refuses every move while set
    std::optional<std::string> refuseSyncOn;   // refuses to switch the sync on again
    double secondsToAuthorize = 0;             // pass in acquire(), as a password prompt takes
    double secondsBeforeMove = 0;              // pass between a move's amount and the move
    std::vector<DateValue> settings;           // where each move landed, as the clock then read
    int reads = 0;
    int acquires = 0;
    std::string bootIdNow = "0f3c8a52-6d1e-4b7a-9c2d-5e8f1a2b3c4d";

    UtcMicros readUtc() override
    {
        ++reads;
        const UtcMicros v = clockUtc();
        advanceSeconds(secondsPerRead_);
        return v;
    }

    std::int64_t bootTimeNs() const override { return bootNs_; }
    std::string bootId() const override { return bootIdNow; }

    bool canTake(DateValue local) const override
    {
        return local >= 25569.0 && local < 73051.0;  // 1970 to the end of 2099
    }

    ClockResult acquire(bool& syncWasOn) override
    {
        ++acquires;
        advanceSeconds(secondsToAuthorize);
        if (refuseAcquire)
            return ClockResult::failure(*refuseAcquire);
        syncWasOn = syncOn;
        syncOn = false;
        return ClockResult::success();
    }

    // As the time service does with a relative setting: the amount comes
    // with the request and is added to the clock when it is set.
    ClockResult stepBy(const Amount& amountUs) override
    {
        if (refuseSet)
            return ClockResult::failure(*refuseSet);
        const std::int64_t amount = amountUs();
        if (!IsSettableUtc(clockUtc() + amount))
            return ClockResult::failure(kUnsettableDateMessage);
        advanceSeconds(secondsBeforeMove);
        offsetUs_ += amount;
        settings.push_back(reading());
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
    UtcMicros trueUtc_;
    std::int64_t offsetUs_ = 0;
    std::int64_t bootNs_ = 86'400'000'000'000;  // a day since the boot
    double secondsPerRead_ = 0;
};

}  // namespace velmora
