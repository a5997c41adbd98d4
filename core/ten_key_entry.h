#pragma once
// The fourteen-digit destination entry: month, day, year, hour, minute,
// second, one clicked digit at a time. Each digit is folded into DestTime
// and drawn on the DESTINATION row; each completed field is checked, with
// cue 0 when accepted and a reset with cue 1 when not. It enables C and
// Start but never sets the clock; the time slip reads DestTime from here.

#include "core/date_fields.h"
#include "core/sound_cues.h"
#include "core/window_controls.h"
#include "display/led_rows.h"

#include <cstdint>

namespace velmora {

class TenKeyEntry {
public:
    static constexpr std::int16_t kDigits = 14;

    TenKeyEntry(LedRows& rows, SoundCues& cues, WindowControls& controls);

    // One click of the ten-key pad; d is the digit of the key, 0..9. While
    // the window waits for the system, the digit is refused with the error
    // cue and the status line says so.
    void Click(std::int16_t d);

    // Resets the entry; a true ErrSnd also plays the error cue.
    void ClearDest(bool ErrSnd);

    std::int16_t KeyStep() const { return keyStep_; }
    const DateFields& DestTime() const { return destTime_; }
    DateFields& DestTime() { return destTime_; }

    // DestTime as the DESTINATION row shows it. The month is drawn only
    // once both its digits are in, so a month with one digit keyed (ten
    // times that digit, October for a 1) shows blank.
    DateFields ShownDestTime() const;

private:
    void showStep(std::int16_t d);

    LedRows& rows_;
    SoundCues& cues_;
    WindowControls& controls_;
    std::int16_t keyStep_ = 0;
    DateFields destTime_ = NoTime;
};

}  // namespace velmora
