#pragma once
// The window's time slip and Back: Start, Back and the start-up return as
// the pad and the menus ask for them, carried out by the errands
// (core/errands.h) on the time line (core/time_line.h). It plays the
// thunder and the return cue, takes the destination from the pad, and
// keeps the window's controls true: the waiting state and the status line
// while an errand is under way, Back and Demo mode once it has ended. It
// moves no clock and draws nothing itself.

#include "core/errands.h"
#include "core/sound_cues.h"
#include "core/ten_key_entry.h"
#include "core/time_line.h"
#include "core/window_controls.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velmora {

// What the status line says once an errand has ended: what happened, or
// what did not and why, and what is left to do.
std::string StatusAfter(const ErrandOutcome& outcome);

class TimeTravelObserver {
public:
    virtual ~TimeTravelObserver() = default;
    // At every step an errand comes to, Idle at its end.
    virtual void stepped(ErrandStep step) = 0;
    // When a time slip has happened or moved further, before the status
    // line says so: the rows can show the completed destination at once.
    virtual void slipped() = 0;
    // Whenever an errand has ended, done or not.
    virtual void settled() = 0;
};

class TimeTravel : private ErrandObserver {
public:
    TimeTravel(Errands& errands, TimeLine& line, SoundCues& cues, TenKeyEntry& entry,
        WindowControls& controls);

    // Told how each errand goes; none by default.
    void setObserver(TimeTravelObserver* observer) { observer_ = observer; }

    // Start: a time slip to the destination keyed so far, the rest taken
    // from the present; Back: to the real time. Each begins an errand that
    // may end later on this thread's event loop; nothing happens while
    // another is under way.
    void TimeSlip();
    void GoBack();
    // The start-up question answered Yes: back to the real time from a
    // record an earlier run left, as its reckoning says; `done` hears how it went.
    using Returned = std::function<void(const ErrandOutcome&)>;
    void ReturnFrom(const RecoveryRecord& record, const Reckoning& reckoning, Returned done);
    // Asks the errand under way to end as early as it safely can.
    void Abandon() { errands_.abandon(); }

    // Whether a time slip is in force.
    bool Slipped() const { return line_.Slipped(); }
    bool Busy() const { return errands_.busy(); }
    ErrandKind Kind() const { return errands_.kind(); }
    ErrandStep Step() const { return errands_.step(); }
    bool Untouched() const { return errands_.untouched(); }
    bool MoveSent() const { return errands_.moveSent(); }
    // Why the last errand did not happen, in one line; empty when it did.
    const std::string& LastRefusal() const { return lastRefusal_; }

    void CalcTimes(DateFields& present, DateFields& real, std::int16_t demo)
    {
        line_.CalcTimes(present, real, demo);
    }
    DateValue PresentDate() const { return line_.PresentDate(); }
    DateValue RealDate() const { return line_.RealDate(); }
    DateValue DestDate() const { return line_.DestDate(); }
    DateValue TimeDiff() const { return line_.TimeDiff(); }
    std::optional<UtcMicros> KeptRealTime() const { return line_.KeptRealTime(); }
    std::int64_t SlipOffsetUs() const { return line_.SlipOffsetUs(); }
    bool SyncWasOn() const { return line_.SyncWasOn(); }
    DateFields& PresentTime() { return line_.PresentTime(); }
    DateFields& RealTime() { return line_.RealTime(); }

private:
    bool demoMode() const { return controls_.checked(CheckMark::mnuF_DemoMode); }

    void stepped(ErrandStep step) override;
    void arrived() override;
    void ended(const ErrandOutcome& outcome) override;

    Errands& errands_;
    TimeLine& line_;
    SoundCues& cues_;
    TenKeyEntry& entry_;
    WindowControls& controls_;
    TimeTravelObserver* observer_ = nullptr;
    Returned returned_;
    std::string lastRefusal_;
};

}  // namespace velmora
