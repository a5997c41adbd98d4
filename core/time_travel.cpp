#include "core/time_travel.h"

#include "core/local_time.h"

namespace velmora {

namespace {

// Fills every unset field of the keyed destination from the present, in
// the order Month, Day, Year, Hour, Minute, Second. Half-keyed fields stay.
DateFields Completed(DateFields dest, const DateFields& present)
{
    auto fill = [](std::int16_t& field, std::int16_t from) {
        if (field == kUnset)
            field = from;
    };
    fill(dest.Month, present.Month);
    fill(dest.Day, present.Day);
    fill(dest.Year, present.Year);
    fill(dest.Hour, present.Hour);
    fill(dest.Minute, present.Minute);
    fill(dest.Second, present.Second);
    return dest;
}

// The destination as one date value. Whole days that a half-keyed hour
// carries are part of it, so the clock is set to the very same moment.
DateValue DateValueOf(const DateFields& f)
{
    return JoinDate(f.Year, f.Month, f.Day) + JoinTime(f.Hour, f.Minute, f.Second);
}

// Status texts of a time slip or a Back that did not happen: what did not
// happen on the first line, why and what to do on the second.
constexpr const char* kNoSlip = "The time slip did not happen.\r\n";
constexpr const char* kNoBack = "Still away from the real time: Back did not happen.\r\n";

}  // namespace

TimeTravel::TimeTravel(Clock& clock, SoundCues& cues, TenKeyEntry& entry, WindowControls& controls)
    : clock_(clock), cues_(cues), entry_(entry), controls_(controls)
{
}

void TimeTravel::TimeSlip()
{
    cues_.play(Cue::TimeSlip);
    const bool demo = demoMode();
    // The real time: kept since the first time slip, or read now, before
    // anything on the machine changes.
    const RealTimeAnchor anchor = keeper_ ? *keeper_ : RealTimeAnchor{clock_.readUtc(), clock_.bootTimeNs()};
    // The present as the rows show it: the slipped clock, or in Demo mode
    // the kept real time moved by the time slip in force.
    auto present = [&](UtcMicros real) { return keeper_ && demo ? real + slipOffsetUs_ : clock_.readUtc(); };

    bool syncWasOn = false;
    if (!demo) {
        // Asked at every Start, not once at start-up: of two copies pressing
        // Start together only the one holding the lock may move the clock.
        if (recorder_) {
            if (auto why = recorder_->claim()) {
                refuse(kNoSlip + *why);
                return;
            }
        }
        // Refuse an impossible date before anyone is asked for a password.
        FollowSystemZone();
        const DateFields now = LocalOf(present(anchor.at(clock_.bootTimeNs()))).shown;
        if (!clock_.canTake(DateValueOf(Completed(entry_.DestTime(), now)))) {
            refuse(kNoSlip + std::string(kUnsettableDateMessage));
            return;
        }
        // Authorization may take the user many seconds: get it before the
        // present is read that the destination is completed from.
        if (ClockResult r = clock_.acquire(syncWasOn); !r.ok) {
            refuse(kNoSlip + r.message);
            return;
        }
    }

    const UtcMicros real = anchor.at(clock_.bootTimeNs());
    FollowSystemZone();
    const LocalReading shown = LocalOf(present(real));
    presentDate_ = shown.value;
    presentTime_ = shown.shown;  // in whole seconds, as the row shows it
    const DateFields keyed = entry_.DestTime();
    entry_.DestTime() = Completed(keyed, presentTime_);
    // A time that daylight saving skips lands the length of the skip later.
    const std::optional<UtcMicros> destination = UtcFromLocal(DateValueOf(entry_.DestTime()));
    // The destination at the real time's fraction of a second, so that the
    // seconds of PRESENT TIME and REAL TIME change on the same tick.
    const std::int64_t offset = destination ? *destination - WholeSecondOf(real) : 0;
    const bool syncToRestore = controls_.slipped() ? (syncWasOn_ || syncWasOn) : syncWasOn;
    if (!destination || (!demo && !slipClock(anchor, offset, syncToRestore))) {
        if (!destination)
            refuse(kNoSlip + std::string(kUnsettableDateMessage));
        entry_.DestTime() = keyed;
        if (!demo && !controls_.slipped())
            clock_.restoreSync(syncWasOn);
        return;
    }
    keeper_ = anchor;
    slipOffsetUs_ = offset;
    syncWasOn_ = syncToRestore;
    destDate_ = LocalOf(*destination).value;
    timeDiff_ = LocalOf(real).value - LocalOf(real + offset).value;
    announceSlip();
}

bool TimeTravel::slipClock(const RealTimeAnchor& anchor, std::int64_t offsetUs, bool syncWasOn)
{
    if (!recordDeparture(anchor, offsetUs, syncWasOn))
        return false;
    // The kept real time plus the offset, minus the clock's reading, worked
    // out at the call: nothing the disk or the time service takes is lost.
    const ClockResult moved = clock_.stepBy(
        [&] { return anchor.at(clock_.bootTimeNs()) + offsetUs - clock_.readUtc(); });
    if (!moved.ok) {
        undoRecord();
        return refuse(kNoSlip + moved.message);
    }
    record(SlipPhase::Slipped, anchor, offsetUs, syncWasOn);
    return true;
}

bool TimeTravel::recordDeparture(const RealTimeAnchor& anchor, std::int64_t offsetUs, bool syncWasOn)
{
    if (!recorder_)
        return true;
    // A record this run did not write means an earlier run never came back:
    // its way back would be lost under a new one.
    if (!controls_.slipped() && recorder_->leftByAnotherRun())
        return refuse(kNoSlip
                      + std::string("An earlier time slip is still on record: see Help, \"If Velmora was killed\"."));
    const RecoveryRecord departing = recorder_->record(
        SlipPhase::Departing, anchor, offsetUs, keeper_ ? slipOffsetUs_ : 0, syncWasOn);
    if (auto problem = recorder_->write(departing))
        return refuse(std::string(kNoSlip) + "The way back could not be saved: " + *problem);
    return true;
}

// The record of a step that has happened; a failed write leaves the one
// before, which still leads back.
void TimeTravel::record(SlipPhase phase, const RealTimeAnchor& anchor, std::int64_t offsetUs, bool syncWasOn)
{
    if (recorder_)
        recorder_->write(recorder_->record(phase, anchor, offsetUs, keeper_ ? slipOffsetUs_ : 0, syncWasOn));
}

// The clock did not move: the record must again say what holds.
void TimeTravel::undoRecord()
{
    if (!recorder_)
        return;
    if (!keeper_) {
        recorder_->remove();
        return;
    }
    record(SlipPhase::Slipped, *keeper_, slipOffsetUs_, syncWasOn_);
}

void TimeTravel::announceSlip()
{
    controls_.setEnabled(Control::cmdCancel, false);
    controls_.setEnabled(Control::cmdStart, false);
    controls_.setEnabled(Control::cmdBack, true);
    controls_.setEnabled(Control::mnuF_TimeSlip, false);
    controls_.setEnabled(Control::mnuF_Back, true);
    controls_.setEnabled(Control::mnuF_DemoMode, false);
    if (refreshDestRow_)
        refreshDestRow_();
    controls_.setStatus(kStatusSlipped);
}

std::optional<UtcMicros> TimeTravel::KeptRealTime() const
{
    if (!keeper_)
        return std::nullopt;
    return keeper_->at(clock_.bootTimeNs());
}

void TimeTravel::CalcTimes(DateFields& present, DateFields& real, std::int16_t demo)
{
    // One reading of the clock, or in Demo mode while slipped none: the
    // real time is the keeper's, and Demo mode's present runs from it.
    UtcMicros presentUtc = 0;
    UtcMicros realUtc = 0;
    if (!keeper_) {
        presentUtc = realUtc = clock_.readUtc();
        // The clock reads another copy's destination: its record knows better.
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

void TimeTravel::GoBack()
{
    cues_.play(Cue::Return);
    std::string leftToDo;
    if (!demoMode() && !setClockBack(leftToDo))
        return;
    entry_.ClearDest(false);
    keeper_.reset();
    slipOffsetUs_ = 0;
    timeDiff_ = 0;
    controls_.setEnabled(Control::cmdBack, false);
    controls_.setEnabled(Control::mnuF_Back, false);
    controls_.setEnabled(Control::mnuF_DemoMode, true);
    // Back succeeded even if the sync stayed off or the record stayed, but
    // the user must know.
    controls_.setStatus(leftToDo.empty() ? kStatusBack : kStatusBack + leftToDo);
}

bool TimeTravel::setClockBack(std::string& leftToDo)
{
    // Back may need the password again.
    bool syncSwitchedOff = false;
    if (ClockResult r = clock_.acquire(syncSwitchedOff); !r.ok)
        return refuse(kNoBack + r.message);
    syncWasOn_ = syncWasOn_ || syncSwitchedOff;

    if (keeper_) {
        // The kept real time minus the clock's reading, worked out at the
        // call and added by the clock when it moves: Back lands on the real
        // time, to the fraction of a second, whatever moved the clock
        // meanwhile and however long authorization takes.
        const RealTimeAnchor anchor = *keeper_;
        const ClockResult moved
            = clock_.stepBy([&] { return anchor.at(clock_.bootTimeNs()) - clock_.readUtc(); });
        if (!moved.ok)
            return refuse(kNoBack + moved.message);
    }
    const ClockResult sync = clock_.restoreSync(syncWasOn_);
    if (!sync.ok)
        leftToDo += "\r\n" + sync.message;
    if (recorder_ && keeper_) {
        // Back has happened: said on record before the record goes. A record
        // left on disk is this run's own and no bar to the next Start, but
        // the user should know where it lies.
        record(SlipPhase::Returned, *keeper_, 0, syncWasOn_ && !sync.ok);
        if (auto problem = recorder_->remove())
            leftToDo += "\r\nIts record could not be removed: " + *problem;
    }
    syncWasOn_ = false;
    return true;
}

bool TimeTravel::refuse(const std::string& why)
{
    controls_.setStatus(why);
    return false;
}

}  // namespace velmora
