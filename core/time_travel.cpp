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
    : clock_(clock)
    , cues_(cues)
    , entry_(entry)
    , controls_(controls)
{
}

void TimeTravel::TimeSlip()
{
    if (Busy())
        return;
    cues_.play(Cue::TimeSlip);
    lastRefusal_.clear();
    if (demoMode()) {
        if (std::optional<SlipPlan> plan = planSlip(true)) {
            plan->syncToRestore = syncWasOn_;
            completeSlip(*plan);
        }
        return;
    }
    // Asked at every Start, not once at start-up: of two copies pressing
    // Start together only the one holding the lock may move the clock.
    if (recorder_) {
        if (const Result claimed = recorder_->claim(); !claimed.ok) {
            refuseSlip(claimed.message);
            return;
        }
    }
    // Refuse an impossible date before anyone is asked for a password.
    FollowSystemZone();
    const DateFields now = LocalOf(clock_.readUtc()).shown;
    if (!clock_.canTake(DateValueOf(Completed(entry_.DestTime(), now)))) {
        refuseSlip(kUnsettableDateMessage);
        return;
    }
    // Authorization may take the user many seconds: get it before the
    // present is read that the destination is completed from.
    begin(Errand::Slip, kStatusWaitingSlip);
    enter(TravelStep::Authorizing);
    clock_.authorize([this](const Result& result) { slipAuthorized(result); });
}

// The destination completed from the present, and how far it lies from the
// real time: the real time is the one kept since the first time slip, or
// read now, before anything on the machine changes.
std::optional<TimeTravel::SlipPlan> TimeTravel::planSlip(bool demo)
{
    SlipPlan plan;
    plan.anchor = keeper_ ? *keeper_ : RealTimeAnchor{clock_.readUtc(), clock_.bootTimeNs()};
    const UtcMicros real = plan.anchor.at(clock_.bootTimeNs());
    // The present as the rows show it: the slipped clock, or in Demo mode
    // the kept real time moved by the time slip in force.
    FollowSystemZone();
    const LocalReading shown = LocalOf(keeper_ && demo ? real + slipOffsetUs_ : clock_.readUtc());
    presentDate_ = shown.value;
    presentTime_ = shown.shown;  // in whole seconds, as the row shows it
    plan.keyed = entry_.DestTime();
    entry_.DestTime() = Completed(plan.keyed, presentTime_);
    // A time that daylight saving skips lands the length of the skip later.
    const std::optional<UtcMicros> destination = UtcFromLocal(DateValueOf(entry_.DestTime()));
    if (!destination) {
        entry_.DestTime() = plan.keyed;
        controls_.setStatus(kNoSlip + std::string(kUnsettableDateMessage));
        lastRefusal_ = kUnsettableDateMessage;
        return std::nullopt;
    }
    plan.destination = *destination;
    // The destination at the real time's fraction of a second, so that the
    // seconds of PRESENT TIME and REAL TIME change on the same tick.
    plan.offsetUs = *destination - WholeSecondOf(real);
    plan.timeDiff = LocalOf(real).value - LocalOf(real + plan.offsetUs).value;
    return plan;
}

void TimeTravel::completeSlip(const SlipPlan& plan)
{
    keeper_ = plan.anchor;
    slipOffsetUs_ = plan.offsetUs;
    syncWasOn_ = plan.syncToRestore;
    destDate_ = LocalOf(plan.destination).value;
    timeDiff_ = plan.timeDiff;
    announceSlip();
}

void TimeTravel::slipAuthorized(const Result& result)
{
    if (!result.ok)
        return refuseSlip(result.message);
    // A time slip in force switched the sync off already and knows whether it was on.
    if (controls_.slipped())
        return slipSyncKnown(false);
    enter(TravelStep::ReadingSync);
    clock_.readSync([this](const Result& read, bool syncOn) {
        if (!read.ok)
            return refuseSlip(read.message);
        slipSyncKnown(syncOn);
    });
}

// Authorized, and the sync's state known: the present is read now, and the
// way back put on record before the sync or the clock changes.
void TimeTravel::slipSyncKnown(bool syncOn)
{
    plan_ = planSlip(false);
    if (!plan_)
        return settle(controls_.status(), lastRefusal_);
    plan_->syncToRestore = controls_.slipped() ? (syncWasOn_ || syncOn) : syncOn;
    if (!recordDeparture(*plan_)) {
        entry_.DestTime() = plan_->keyed;
        return settle(controls_.status(), lastRefusal_);
    }
    if (!syncOn)
        return moveForSlip();
    enter(TravelStep::SwitchingSyncOff);
    clock_.switchSync(false, [this](const Result& result) { slipSyncSwitchedOff(result); });
}

void TimeTravel::slipSyncSwitchedOff(const Result& result)
{
    if (!result.ok) {
        entry_.DestTime() = plan_->keyed;
        undoRecord();
        return refuseSlip(result.message);
    }
    plan_->syncSwitchedOff = true;
    moveForSlip();
}

void TimeTravel::moveForSlip()
{
    // The kept real time plus the offset, minus the clock's reading, worked
    // out at the call: nothing the disk or the time service takes is lost.
    enter(TravelStep::Moving);
    const RealTimeAnchor anchor = plan_->anchor;
    const std::int64_t offsetUs = plan_->offsetUs;
    clock_.stepBy(
        [this, anchor, offsetUs] {
            return anchor.at(clock_.bootTimeNs()) + offsetUs - clock_.readUtc();
        },
        [this](const Result& result) { slipMoved(result); });
}

void TimeTravel::slipMoved(const Result& result)
{
    if (!result.ok)
        return undoSlip(result.message);
    record(SlipPhase::Slipped, plan_->anchor, plan_->offsetUs, plan_->syncToRestore);
    const SlipPlan plan = *plan_;
    plan_.reset();
    completeSlip(plan);
    settle(kStatusSlipped);
}

// The clock did not move: the sync goes on again before the record says
// it never went off, so that a kill in between still finds it on record.
void TimeTravel::undoSlip(const std::string& why)
{
    entry_.DestTime() = plan_->keyed;
    if (!plan_->syncSwitchedOff) {
        undoRecord();
        return refuseSlip(why);
    }
    enter(TravelStep::SwitchingSyncOn);
    clock_.switchSync(true, [this, why](const Result& sync) {
        if (!sync.ok) {
            // Still off: the record keeps saying so, for the next start.
            return refuseSlip(why);
        }
        undoRecord();
        refuseSlip(why);
    });
}

void TimeTravel::announceSlip()
{
    controls_.setEnabled(Control::cmdCancel, false);
    controls_.setEnabled(Control::cmdStart, false);
    controls_.setEnabled(Control::cmdBack, true);
    controls_.setEnabled(Control::mnuF_TimeSlip, false);
    controls_.setEnabled(Control::mnuF_Back, true);
    controls_.setEnabled(Control::mnuF_DemoMode, false);
    if (observer_)
        observer_->slipped();
    controls_.setStatus(kStatusSlipped);
}

bool TimeTravel::MachineUntouched() const
{
    return errand_ == Errand::Slip && !controls_.slipped()
        && (step_ == TravelStep::Authorizing || step_ == TravelStep::ReadingSync);
}

void TimeTravel::enter(TravelStep step)
{
    step_ = step;
    if (observer_)
        observer_->stepped(step);
}

void TimeTravel::begin(Errand errand, const char* waiting)
{
    errand_ = errand;
    controls_.setWaiting(true);
    controls_.setStatus(waiting);
}

// The errand is over: the commands come back and the status says how it went.
void TimeTravel::settle(const std::string& status, std::string refusal)
{
    plan_.reset();
    errand_ = Errand::None;
    enter(TravelStep::Idle);
    lastRefusal_ = std::move(refusal);
    controls_.setWaiting(false);
    controls_.setStatus(status);
    if (observer_)
        observer_->settled();
}

void TimeTravel::refuseSlip(const std::string& why)
{
    plan_.reset();
    if (errand_ == Errand::None) {
        // Refused before any errand began: nothing to settle but the words.
        lastRefusal_ = why;
        controls_.setStatus(kNoSlip + why);
        return;
    }
    settle(kNoSlip + why, why);
}

bool TimeTravel::recordDeparture(const SlipPlan& plan)
{
    if (!recorder_)
        return true;
    // A record this run did not write means an earlier run never came back:
    // its way back would be lost under a new one.
    if (!controls_.slipped() && recorder_->leftByAnotherRun()) {
        const std::string why
            = "An earlier time slip is still on record: see Help, \"If Velmora was killed\".";
        lastRefusal_ = why;
        controls_.setStatus(kNoSlip + why);
        return false;
    }
    const RecoveryRecord departing = recorder_->record(SlipPhase::Departing, plan.anchor,
        plan.offsetUs, keeper_ ? slipOffsetUs_ : 0, plan.syncToRestore);
    if (const Result saved = recorder_->write(departing); !saved.ok) {
        lastRefusal_ = "The way back could not be saved: " + saved.message;
        controls_.setStatus(kNoSlip + lastRefusal_);
        return false;
    }
    return true;
}

// The record of a step that has happened; a failed write leaves the one
// before, which still leads back.
void TimeTravel::record(
    SlipPhase phase, const RealTimeAnchor& anchor, std::int64_t offsetUs, bool syncWasOn)
{
    if (recorder_)
        recorder_->write(
            recorder_->record(phase, anchor, offsetUs, keeper_ ? slipOffsetUs_ : 0, syncWasOn));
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
    if (Busy())
        return;
    cues_.play(Cue::Return);
    lastRefusal_.clear();
    if (demoMode() || !keeper_)
        return finishBack({});
    // Back may need the password again.
    begin(Errand::Back, kStatusWaitingBack);
    enter(TravelStep::Authorizing);
    clock_.authorize([this](const Result& result) { backAuthorized(result); });
}

void TimeTravel::backAuthorized(const Result& result)
{
    if (!result.ok)
        return settle(kNoBack + result.message, result.message);
    // The kept real time minus the clock's reading, worked out at the call
    // and added by the clock when it moves: Back lands on the real time, to
    // the fraction of a second, whatever moved the clock meanwhile and
    // however long authorization takes.
    enter(TravelStep::Moving);
    const RealTimeAnchor anchor = *keeper_;
    clock_.stepBy([this, anchor] { return anchor.at(clock_.bootTimeNs()) - clock_.readUtc(); },
        [this](const Result& moved) { backMoved(moved); });
}

void TimeTravel::backMoved(const Result& result)
{
    if (!result.ok)
        return settle(kNoBack + result.message, result.message);
    // Back has happened: said on record before the sync goes on again, so
    // that a kill in between still switches it on at the next start.
    record(SlipPhase::Returned, *keeper_, 0, syncWasOn_);
    enter(TravelStep::SwitchingSyncOn);
    clock_.restoreSync(syncWasOn_, [this](const Result& sync) { backSyncRestored(sync); });
}

void TimeTravel::backSyncRestored(const Result& sync)
{
    std::string leftToDo;
    if (!sync.ok)
        leftToDo += "\r\n" + sync.message;
    // A record left on disk is this run's own and no bar to the next
    // Start, but the user should know where it lies.
    if (recorder_) {
        if (const Result removed = recorder_->remove(); !removed.ok)
            leftToDo += "\r\nIts record could not be removed: " + removed.message;
    }
    finishBack(leftToDo);
}

// Back succeeded even if the sync stayed off or the record stayed, but the
// user must know.
void TimeTravel::finishBack(const std::string& leftToDo)
{
    entry_.ClearDest(false);
    keeper_.reset();
    slipOffsetUs_ = 0;
    timeDiff_ = 0;
    syncWasOn_ = false;
    controls_.setEnabled(Control::cmdBack, false);
    controls_.setEnabled(Control::mnuF_Back, false);
    controls_.setEnabled(Control::mnuF_DemoMode, true);
    const std::string status = leftToDo.empty() ? kStatusBack : kStatusBack + leftToDo;
    if (errand_ == Errand::None) {
        controls_.setStatus(status);
        if (observer_)
            observer_->settled();
        return;
    }
    settle(status);
}

}  // namespace velmora
