#pragma once
// The time slip and the way back. TimeSlip completes the keyed destination
// from the present, keeps the offset to the real time in TimeDiff and, out
// of Demo mode, sets the computer's clock to the destination; GoBack sets
// it to the real time again. CalcTimes gives the present and the real time
// at any moment. A refused clock setting changes nothing and says so on the
// status line; this class draws nothing itself and knows no widget. Out
// of Demo mode, with a recorder, the way back is on disk before the clock
// moves and is removed once Back has succeeded.

#include "core/date_fields.h"
#include "core/recovery_record.h"
#include "core/sound_cues.h"
#include "core/ten_key_entry.h"
#include "core/window_controls.h"
#include "platform/clock.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velmora {

class TimeTravel {
public:
    // The two status texts; the first is shown after Back, the second after a time slip.
    static constexpr const char* kStatusBack = "Click ten-keys to input destination date.";
    static constexpr const char* kStatusSlipped =
        "Time slip happened successfully!\r\nClick [Back] button to go back to the future(past).";

    TimeTravel(Clock& clock, SoundCues& cues, TenKeyEntry& entry, WindowControls& controls);

    // Called after a time slip to show the completed destination at once.
    void setRefreshDestRow(std::function<void()> refresh) { refreshDestRow_ = std::move(refresh); }

    // Keeps a recovery record while a time slip holds the real clock; none
    // by default. A time slip that cannot be recorded does not happen.
    void setRecorder(const RecoveryRecorder* recorder) { recorder_ = recorder; }

    // Where the real time comes from while another copy of the program
    // keeps the clock slipped: given the clock's reading, the real time, or
    // nothing when no such time slip is known. None by default.
    using RealTimeElsewhere = std::function<std::optional<DateValue>(DateValue clockReading)>;
    void setRealTimeElsewhere(RealTimeElsewhere source) { realTimeElsewhere_ = std::move(source); }

    void TimeSlip();
    void GoBack();
    void CalcTimes(DateFields& present, DateFields& real, std::int16_t demo);

    DateValue PresentDate() const { return presentDate_; }
    DateValue RealDate() const { return realDate_; }
    DateValue DestDate() const { return destDate_; }
    DateValue TimeDiff() const { return timeDiff_; }
    DateFields& PresentTime() { return presentTime_; }
    DateFields& RealTime() { return realTime_; }
    // Whether automatic time synchronisation was on before the clock was first moved.
    bool SyncWasOn() const { return syncWasOn_; }

private:
    bool demoMode() const { return controls_.checked(CheckMark::mnuF_DemoMode); }
    void completeDestination();
    bool refuse(const std::string& why);
    bool moveClockTo(DateValue destination);
    bool recordDeparture(DateValue real, DateValue newTimeDiff, bool syncWasOn, RecoveryRecord& written);
    void undoRecord(RecoveryRecord written);
    bool setClockBack(std::string& leftToDo);
    void announceSlip();

    Clock& clock_;
    SoundCues& cues_;
    TenKeyEntry& entry_;
    WindowControls& controls_;
    std::function<void()> refreshDestRow_;
    const RecoveryRecorder* recorder_ = nullptr;
    RealTimeElsewhere realTimeElsewhere_;

    DateValue presentDate_ = 0;
    DateValue realDate_ = 0;
    DateValue destDate_ = 0;
    DateValue timeDiff_ = 0;
    // Blank until the first tick, so that an early paint shows dark fields.
    DateFields presentTime_ = NoTime;
    DateFields realTime_ = NoTime;
    bool syncWasOn_ = false;
};

}  // namespace velmora
