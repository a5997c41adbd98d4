#pragma once
// The time slip and the way back. TimeSlip completes the keyed destination
// from the present, starts keeping the real time (the instant read before
// anything moved, plus the boot time elapsed since) and, out of Demo mode,
// moves the computer's clock to the destination at the present's fraction
// of a second; GoBack moves it to the kept real time again, exactly.
// CalcTimes gives the present and the real time at any moment, and
// TimeDiff the offset between them. A refused clock setting changes
// nothing and says so on the status line; this class draws nothing itself
// and knows no widget. Out of Demo mode a time slip and Back are errands of
// several steps, each waiting for the system's answer without holding the
// thread; meanwhile the commands that could interfere are unavailable and
// the status line says what is asked. With a recorder, the way back is on
// disk before anything on the machine changes (the sync included) and is
// removed once Back has succeeded.

#include "core/clock.h"
#include "core/date_fields.h"
#include "core/real_time.h"
#include "core/recovery/recovery_recorder.h"
#include "core/sound_cues.h"
#include "core/ten_key_entry.h"
#include "core/window_controls.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velmora {

// Where an errand out of Demo mode stands: the call it waits for.
enum class TravelStep { Idle, Authorizing, ReadingSync, SwitchingSyncOff, Moving, SwitchingSyncOn };

class TimeTravelObserver {
public:
    virtual ~TimeTravelObserver() = default;
    // At every step an errand comes to, Idle at its end.
    virtual void stepped(TravelStep step) = 0;
    // When a time slip has happened, before the status line says so: the
    // rows can show the completed destination at once.
    virtual void slipped() = 0;
    // Whenever an errand has ended, done or not.
    virtual void settled() = 0;
};

class TimeTravel {
    enum class Errand { None, Slip, Back };

public:
    // The two status texts; the first is shown after Back, the second after a time slip.
    static constexpr const char* kStatusBack = "Click ten-keys to input destination date.";
    static constexpr const char* kStatusSlipped
        = "Time slip happened successfully!\r\nClick [Back] button to go back to the future(past).";
    // While the system asks for the right to set the clock, and the steps after it.
    static constexpr const char* kStatusWaitingSlip
        = "Waiting for authorization\u2026\r\nto set the clock to the destination time.";
    static constexpr const char* kStatusWaitingBack
        = "Waiting for authorization\u2026\r\nto set the clock back to the real time.";

    TimeTravel(Clock& clock, SoundCues& cues, TenKeyEntry& entry, WindowControls& controls);

    // Told how each errand goes; none by default.
    void setObserver(TimeTravelObserver* observer) { observer_ = observer; }

    // Keeps a recovery record while a time slip holds the real clock; none
    // by default. A time slip that cannot be recorded does not happen.
    void setRecorder(const RecoveryRecorder* recorder) { recorder_ = recorder; }

    // Where the real time comes from while another copy of the program
    // keeps the clock slipped: the real time now, or nothing when no such
    // time slip is known. None by default.
    using RealTimeElsewhere = std::function<std::optional<UtcMicros>()>;
    void setRealTimeElsewhere(RealTimeElsewhere source) { realTimeElsewhere_ = std::move(source); }

    // Each begins an errand that may end later, on this thread's event
    // loop; nothing happens while another is under way.
    void TimeSlip();
    void GoBack();

    // The step an errand waits at; Idle when none is under way.
    TravelStep Step() const { return step_; }
    bool Busy() const { return step_ != TravelStep::Idle; }
    // Whether the errand under way is a Back.
    bool GoingBack() const { return errand_ == Errand::Back; }
    // Whether the errand under way has changed nothing on the machine or
    // on disk yet, and no time slip is in force: ending now leaves
    // everything as it was.
    bool MachineUntouched() const;
    // Why the last errand did not happen, in one line; empty when it did.
    const std::string& LastRefusal() const { return lastRefusal_; }

    void CalcTimes(DateFields& present, DateFields& real, std::int16_t demo);

    DateValue PresentDate() const { return presentDate_; }
    DateValue RealDate() const { return realDate_; }
    DateValue DestDate() const { return destDate_; }
    // The real time minus the present, as date values: derived from the
    // kept real time on every CalcTimes; 0 when no time slip is in force.
    DateValue TimeDiff() const { return timeDiff_; }
    // The kept real time now; empty when no time slip is in force.
    std::optional<UtcMicros> KeptRealTime() const;
    // The slipped time line: the present minus the real time, in whole
    // seconds, as the time slip set it (in Demo mode, as the rows run it).
    std::int64_t SlipOffsetUs() const { return slipOffsetUs_; }
    DateFields& PresentTime() { return presentTime_; }
    DateFields& RealTime() { return realTime_; }
    // Whether automatic time synchronisation was on before the clock was first moved.
    bool SyncWasOn() const { return syncWasOn_; }

private:
    // A time slip worked out from the present: where it goes, and the
    // entry as keyed, to put back if it does not happen.
    struct SlipPlan {
        RealTimeAnchor anchor;
        DateFields keyed;
        UtcMicros destination = 0;
        std::int64_t offsetUs = 0;
        DateValue timeDiff = 0;
        bool syncToRestore = false;
        bool syncSwitchedOff = false;
    };

    bool demoMode() const { return controls_.checked(CheckMark::mnuF_DemoMode); }
    std::optional<SlipPlan> planSlip(bool demo);
    void completeSlip(const SlipPlan& plan);
    void announceSlip();

    void enter(TravelStep step);
    void begin(Errand errand, const char* waiting);
    void settle(const std::string& status, std::string refusal = {});
    void refuseSlip(const std::string& why);

    void slipAuthorized(const Result& result);
    void slipSyncKnown(bool syncOn);
    void slipSyncSwitchedOff(const Result& result);
    void moveForSlip();
    void slipMoved(const Result& result);
    void undoSlip(const std::string& why);

    void backAuthorized(const Result& result);
    void backMoved(const Result& result);
    void backSyncRestored(const Result& result);
    void finishBack(const std::string& leftToDo);

    bool recordDeparture(const SlipPlan& plan);
    void record(
        SlipPhase phase, const RealTimeAnchor& anchor, std::int64_t offsetUs, bool syncWasOn);
    void undoRecord();

    Clock& clock_;
    SoundCues& cues_;
    TenKeyEntry& entry_;
    WindowControls& controls_;
    TimeTravelObserver* observer_ = nullptr;
    const RecoveryRecorder* recorder_ = nullptr;
    RealTimeElsewhere realTimeElsewhere_;

    Errand errand_ = Errand::None;
    TravelStep step_ = TravelStep::Idle;
    std::optional<SlipPlan> plan_;  // the time slip under way
    std::string lastRefusal_;

    DateValue presentDate_ = 0;
    DateValue realDate_ = 0;
    DateValue destDate_ = 0;
    DateValue timeDiff_ = 0;
    // The keeper of the real time: set from the moment a time slip is
    // decided until Back has succeeded.
    std::optional<RealTimeAnchor> keeper_;
    std::int64_t slipOffsetUs_ = 0;
    // Blank until the first tick, so that an early paint shows dark fields.
    DateFields presentTime_ = NoTime;
    DateFields realTime_ = NoTime;
    bool syncWasOn_ = false;
};

}  // namespace velmora
