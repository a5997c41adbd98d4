#pragma once
// Keeps the three LED rows showing their records. Tick recomputes the
// present and real time and redraws on rows 0 and 2 only the fields that
// changed since the last tick, blinking their colons once a second; Paint
// redraws all three rows in full. The timer that drives Tick is the
// window's: this class only says what one tick does.

#include "core/date_fields.h"
#include "core/ten_key_entry.h"
#include "core/time_travel.h"
#include "core/window_controls.h"
#include "display/led_rows.h"

#include <cstdint>

namespace velmora {

class DisplayRefresh {
public:
    static constexpr int kTickMs = 100;

    DisplayRefresh(LedRows& rows, TimeTravel& travel, const TenKeyEntry& entry,
        const WindowControls& controls);

    // Draws on row LEDNo every field of `record` that differs from `comparison`.
    void DispTime(std::int16_t LEDNo, const DateFields& record, const DateFields& comparison);

    // Erases all three rows and draws them again from their records, colons lit.
    void Paint();

    // One tick of the clock display.
    void Tick();

    std::int16_t BlinkCount() const { return blinkCount_; }

    // What rows 0 and 2 show, as the last tick drew them.
    const DateFields& ShownPresent() const { return lastPresent_; }
    const DateFields& ShownReal() const { return lastReal_; }

private:
    LedRows& rows_;
    TimeTravel& travel_;
    const TenKeyEntry& entry_;
    const WindowControls& controls_;
    DateFields lastPresent_ = NoTime;
    DateFields lastReal_ = NoTime;
    std::int16_t blinkCount_ = 0;
};

}  // namespace velmora
