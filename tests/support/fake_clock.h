#pragma once
// A clock for tests: it keeps the true time (an instant) apart from its own
// reading, and a time since boot that runs with the true time, suspend
// included, so a test can see how far a time slip moved the clock, let the
// machine sleep, let another program step the clock or put it right, and
// change the time zone (through TZ, which the program reads as it would the
// system's). It advances only when told (or by a fixed step per reading),
// records where every move of the clock landed, and can refuse the next
// authorization or setting. It answers every call at once, or, while a test
// holds its answers, when the test releases them, as a slow time service
// would. It is the boot that a recorder measures against, too. It never
// touches the machine's clock.

#include "core/clock.h"
#include "core/recovery/boot_info.h"

#include <cmath>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

class FakeClock : public Clock, public BootInfo {
public:
    static constexpr double kSecond = 1.0 / 86400.0;

    // trueNow is a local date value in the time zone in force at construction.
    explicit FakeClock(DateValue trueNow = 36526.5)
        : trueUtc_(UtcFromLocal(trueNow).value_or(0))
    {
    }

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
    std::optional<std::string> refuseAuthorize;  // refuses every authorization while set
    std::optional<std::string> refuseSet;  // refuses every move while set
    std::optional<std::string> refuseSyncOn;  // refuses to switch the sync on again
    std::optional<std::string> refuseSyncOff;  // refuses to switch the sync off
    double secondsToAuthorize = 0;  // pass in authorize(), as a password prompt takes
    double secondsBeforeMove = 0;  // pass between a move's amount and the move
    std::vector<DateValue> settings;  // where each move landed, as the clock then read
    std::vector<std::string>
        calls;  // "authorize", "readSync", "syncOff", "syncOn", "move", "move to"
    std::function<void()> beforeMove;  // called as a move is asked for, to look around
    std::string carrierName;  // who carries a move, as findCarrier names it
    bool carrierAlive = false;  // whether that carrier still runs
    int reads = 0;
    int authorizations = 0;
    std::string bootIdNow = "0f3c8a52-6d1e-4b7a-9c2d-5e8f1a2b3c4d";

    // While held, every call waits until answerNext() or answerAll().
    bool holdAnswers = false;
    std::size_t pendingAnswers() const { return pending_.size(); }
    void answerNext()
    {
        if (pending_.empty())
            return;
        auto next = std::move(pending_.front());
        pending_.pop_front();
        next();
    }
    void answerAll()
    {
        while (!pending_.empty())
            answerNext();
    }

    UtcMicros readUtc() override
    {
        ++reads;
        const UtcMicros v = clockUtc();
        advanceSeconds(secondsPerRead_);
        return v;
    }

    std::int64_t bootTimeNs() const override { return bootNs_; }
    std::string bootId() const override { return bootIdNow; }

    void findCarrier(CarrierDone done) override { done(carrierName); }
    bool carrierRuns(const std::string& carrier) const override
    {
        return carrierAlive && !carrier.empty() && carrier == carrierName;
    }

    bool canTake(DateValue local) const override
    {
        return local >= 25569.0 && local < 73051.0;  // 1970 to the end of 2099
    }

    void authorize(Done done) override
    {
        answer([this, done = std::move(done)] {
            ++authorizations;
            calls.push_back("authorize");
            advanceSeconds(secondsToAuthorize);
            done(refuseAuthorize ? Result::failure(*refuseAuthorize) : Result::success());
        });
    }

    void readSync(SyncDone done) override
    {
        answer([this, done = std::move(done)] {
            calls.push_back("readSync");
            done(Result::success(), syncOn);
        });
    }

    void switchSync(bool on, Done done) override
    {
        answer([this, on, done = std::move(done)] {
            calls.push_back(on ? "syncOn" : "syncOff");
            const std::optional<std::string>& refusal = on ? refuseSyncOn : refuseSyncOff;
            if (refusal)
                return done(Result::failure(*refusal));
            syncOn = on;
            done(Result::success());
        });
    }

    // As the time service does with a relative setting: the amount comes
    // with the request and is added to the clock when it is set.
    void stepBy(Amount amountUs, Done done) override
    {
        if (beforeMove)
            beforeMove();
        const std::int64_t amount = amountUs();
        answer([this, amount, done = std::move(done)] {
            calls.push_back("move");
            if (refuseSet)
                return done(Result::failure(*refuseSet));
            if (!IsSettableUtc(clockUtc() + amount))
                return done(Result::failure(kUnsettableDateMessage));
            advanceSeconds(secondsBeforeMove);
            offsetUs_ += amount;
            settings.push_back(reading());
            done(Result::success());
        });
    }

    // As the time service does with an absolute setting: the clock reads
    // the instant when it is set, however long the service took.
    void stepTo(UtcMicros instant, Done done) override
    {
        if (beforeMove)
            beforeMove();
        answer([this, instant, done = std::move(done)] {
            calls.push_back("move to");
            if (refuseSet)
                return done(Result::failure(*refuseSet));
            if (!IsSettableUtc(instant))
                return done(Result::failure(kUnsettableDateMessage));
            advanceSeconds(secondsBeforeMove);
            offsetUs_ = instant - trueUtc_;
            settings.push_back(reading());
            done(Result::success());
        });
    }

private:
    UtcMicros trueUtc_;
    std::int64_t offsetUs_ = 0;
    std::int64_t bootNs_ = 86'400'000'000'000;  // a day since the boot
    double secondsPerRead_ = 0;
    std::deque<std::function<void()>> pending_;

    void answer(std::function<void()> reply)
    {
        if (holdAnswers)
            pending_.push_back(std::move(reply));
        else
            reply();
    }
};

}  // namespace velmora
