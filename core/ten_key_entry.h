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

#include <array>
#include <cstdint>

namespace velmora {

// A field of the destination as the pad takes it: how many digits it is
// keyed with, and the values it accepts once it is complete. The entry
// checks its fields against these, and so does every other way of keying
// the same digits, so that all of them accept the same destinations.
struct KeyedField {
    std::int16_t DateFields::*field;
    std::int16_t digits;
    std::int16_t low;
    std::int16_t high;

    constexpr bool accepts(std::int16_t value) const { return value >= low && value <= high; }
};

// The fields in the order they are keyed: MMDDYYYYhhmmss. A day up to 31
// is accepted in every month; the date it names runs on into the next.
inline constexpr std::array<KeyedField, 6> kKeyedFields{{
    {&DateFields::Month, 2, 1, 12},
    {&DateFields::Day, 2, 1, 31},
    {&DateFields::Year, 4, 1980, 2099},
    {&DateFields::Hour, 2, 0, 23},
    {&DateFields::Minute, 2, 0, 59},
    {&DateFields::Second, 2, 0, 59},
}};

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
