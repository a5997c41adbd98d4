#include "core/time_travel.h"

#include "platform/local_time.h"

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
        DateFields now;
        SplitDate(clock_.readPresent(), now);
        if (!clock_.canTake(DateValueOf(Completed(entry_.DestTime(), now)))) {
            refuse(kNoSlip + std::string(kUnsettableDateMessage));
            return;
        }
        // Authorization may take the user many seconds: get it before the
        // present is read, so that reading and setting follow at once.
        if (ClockResult r = clock_.acquire(syncWasOn); !r.ok) {
            refuse(kNoSlip + r.message);
            return;
        }
    }

    presentDate_ = clock_.readPresent();
    SplitDate(presentDate_, presentTime_);
    const DateFields keyed = entry_.DestTime();
    completeDestination();
    destDate_ = DateValueOf(entry_.DestTime());
    // A time that daylight saving skips cannot be set: the clock lands an
    // hour later, and the offset must be taken from where it lands.
    if (!demo)
        destDate_ = clock_.shownAfterSetting(destDate_);

    // The real time, whether or not a time slip is already in force: the new
    // offset is taken from it, so Back always leads to the real time.
    const DateValue real = demo ? presentDate_ : presentDate_ + timeDiff_;
    const bool syncToRestore = controls_.slipped() ? (syncWasOn_ || syncWasOn) : syncWasOn;
    if (!demo) {
        RecoveryRecord written;
        const bool recorded = recordDeparture(real, real - destDate_, syncToRestore, written);
        if (!recorded || !moveClockTo(destDate_)) {
            if (recorded)
                undoRecord(written);
            entry_.DestTime() = keyed;
            if (!controls_.slipped())
                clock_.restoreSync(syncWasOn);
            return;
        }
    }
    syncWasOn_ = syncToRestore;
    timeDiff_ = real - destDate_;
    announceSlip();
}

void TimeTravel::completeDestination()
{
    entry_.DestTime() = Completed(entry_.DestTime(), presentTime_);
}

bool TimeTravel::moveClockTo(DateValue destination)
{
    if (ClockResult r = clock_.setLocal(destination); !r.ok)
        return refuse(kNoSlip + r.message);
    return true;
}

bool TimeTravel::recordDeparture(DateValue real, DateValue newTimeDiff, bool syncWasOn,
                                 RecoveryRecord& written)
{
    if (!recorder_)
        return true;
    // A record this run did not write means an earlier run never came back:
    // its way back would be lost under a new one.
    if (!controls_.slipped() && recorder_->leftByAnotherRun())
        return refuse(kNoSlip
                      + std::string("An earlier time slip is still on record: see Help, \"If Velmora was killed\"."));
    written = recorder_->departure(real, newTimeDiff, syncWasOn);
    if (auto problem = recorder_->write(written))
        return refuse(std::string(kNoSlip) + "The way back could not be saved: " + *problem);
    return true;
}

// The clock did not move: the record must again say what holds.
void TimeTravel::undoRecord(RecoveryRecord written)
{
    if (!recorder_)
        return;
    if (!controls_.slipped()) {
        recorder_->remove();
        return;
    }
    written.timeDiff = timeDiff_;
    written.syncWasOn = syncWasOn_;
    recorder_->write(written);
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

void TimeTravel::CalcTimes(DateFields& present, DateFields& real, std::int16_t demo)
{
    const DateValue reading = clock_.readPresent();
    if (demo != 0) {
        realDate_ = reading;
        presentDate_ = realDate_ - timeDiff_;
    } else {
        presentDate_ = reading;
        realDate_ = presentDate_ + timeDiff_;
    }
    // The clock reads another copy's destination: its record knows better.
    if (realTimeElsewhere_) {
        if (const std::optional<DateValue> elsewhere = realTimeElsewhere_(reading))
            realDate_ = *elsewhere;
    }
    SplitDate(presentDate_, present);
    SplitDate(realDate_, real);
}

void TimeTravel::GoBack()
{
    cues_.play(Cue::Return);
    std::string leftToDo;
    if (!demoMode() && !setClockBack(leftToDo))
        return;
    entry_.ClearDest(false);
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
    // Back may need the password again; ask before the present is read.
    bool syncSwitchedOff = false;
    if (ClockResult r = clock_.acquire(syncSwitchedOff); !r.ok)
        return refuse(kNoBack + r.message);
    syncWasOn_ = syncWasOn_ || syncSwitchedOff;

    presentDate_ = clock_.readPresent();
    realDate_ = presentDate_ + timeDiff_;
    SplitDate(presentDate_, presentTime_);
    SplitDate(realDate_, realTime_);
    const DateValue realToTheSecond = JoinDate(realTime_.Year, realTime_.Month, realTime_.Day)
        + JoinTime(realTime_.Hour, realTime_.Minute, realTime_.Second);
    if (ClockResult r = clock_.setLocal(realToTheSecond); !r.ok)
        return refuse(kNoBack + r.message);
    if (ClockResult r = clock_.restoreSync(syncWasOn_); !r.ok)
        leftToDo += "\r\n" + r.message;
    syncWasOn_ = false;
    // The clock is back; a record left on disk is this run's own and no
    // bar to the next Start, but the user should know where it lies.
    if (recorder_) {
        if (auto problem = recorder_->remove())
            leftToDo += "\r\nIts record could not be removed: " + *problem;
    }
    return true;
}

bool TimeTravel::refuse(const std::string& why)
{
    controls_.setStatus(why);
    return false;
}

}  // namespace velmora
