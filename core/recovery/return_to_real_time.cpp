#include "core/recovery/return_to_real_time.h"

#include <memory>

namespace velmora {

namespace {

// One return to the real time, from authorization to the sync switched on
// again; it lives until its last answer.
struct Return : std::enable_shared_from_this<Return> {
    Clock& clock;
    const RecoveryRecorder* recorder;
    RecoveryRecord record;
    Reckoning reckoning;
    std::function<void(const Returned&)> done;
    bool syncIsOn = false;

    Return(Clock& c, const RecoveryRecorder* r, RecoveryRecord rec, Reckoning reck,
        std::function<void(const Returned&)> d)
        : clock(c)
        , recorder(r)
        , record(std::move(rec))
        , reckoning(std::move(reck))
        , done(std::move(d))
    {
    }

    void start()
    {
        auto self = shared_from_this();
        clock.authorize([self](const Result& r) {
            if (!r.ok)
                return self->done({r, {}});
            self->clock.readSync(
                [self](const Result& read, bool on) { self->syncKnown(read, on); });
        });
    }

    void syncKnown(const Result& read, bool on)
    {
        if (!read.ok)
            return done({read, {}});
        if (!on)
            return move();
        // Switched on since the time slip: on record before it goes off,
        // so that a kill in between still switches it on again.
        syncIsOn = true;
        if (recorder && !record.syncWasOn) {
            RecoveryRecord withSync = record;
            withSync.syncWasOn = true;
            if (const Result saved = recorder->write(withSync); !saved.ok)
                return done(
                    {Result::failure("The way back could not be saved: " + saved.message), {}});
        }
        auto self = shared_from_this();
        clock.switchSync(false, [self](const Result& off) {
            if (!off.ok)
                return self->done({off, {}});
            self->move();
        });
    }

    // Worked out at the call: in the departure's boot the real time runs on
    // exactly; after a restart only the offset between the lines is known.
    void move()
    {
        auto self = shared_from_this();
        clock.stepBy(
            [self] {
                if (self->reckoning.sameBoot)
                    return self->record.anchor().at(self->clock.bootTimeNs())
                        - self->clock.readUtc();
                return -self->reckoning.offsetUs;
            },
            [self](const Result& moved) {
                if (!moved.ok) {
                    return self->clock.restoreSync(self->syncIsOn, [self, moved](const Result&) {
                        self->done({moved, {}});
                    });
                }
                self->clock.restoreSync(
                    self->record.syncWasOn || self->syncIsOn, [self](const Result& sync) {
                        self->done({Result::success(), sync});
                    });
            });
    }
};

}  // namespace

void ReturnToRealTime(Clock& clock, const RecoveryRecorder* recorder, const RecoveryRecord& record,
    const Reckoning& reckoning, std::function<void(const Returned&)> done)
{
    switch (reckoning.verdict) {
    case Reckoning::Verdict::Unknown:
        return done(
            {Result::failure("The real time cannot be worked out: " + reckoning.why + "."), {}});
    case Reckoning::Verdict::Right:
        // Nothing to set; the sync only, if the time slip switched it off.
        return clock.restoreSync(record.syncWasOn, [done = std::move(done)](const Result& sync) {
            done({Result::success(), sync});
        });
    case Reckoning::Verdict::Away:
    case Reckoning::Verdict::Unsure:
        break;
    }
    std::make_shared<Return>(clock, recorder, record, reckoning, std::move(done))->start();
}

void RecoverFromRecord(Clock& clock, const RecoveryRecorder& recorder, const RecoveryRecord& record,
    const Reckoning& reckoning, Recovered done)
{
    ReturnToRealTime(clock, &recorder, record, reckoning,
        [&recorder, record, done = std::move(done)](const Returned& returned) {
            if (!returned.clock.ok)
                return done(Result::failure(
                    "The clock is still away from the real time: " + returned.clock.message));
            // Once the clock is right the record has done its work: a sync left
            // off is the user's to switch on, and no reason to keep the record.
            // It says so for a moment first, in case this run ends before it is gone.
            RecoveryRecord back = record;
            back.phase = SlipPhase::Returned;
            back.syncWasOn = record.syncWasOn && !returned.sync.ok;
            recorder.write(back);
            std::string told;
            if (!returned.sync.ok)
                told += "\n" + returned.sync.message;
            if (const Result removed = recorder.remove(); !removed.ok)
                told += "\nIts record could not be removed: " + removed.message;
            if (told.empty())
                return done(Result::success());
            done(Result::failure("The clock is back at the real time." + told));
        });
}

}  // namespace velmora
