/*
 * Draws by difference: DispTime compares two records and sends only unequal fields to the LED
 * rows. Tick compares with what it drew last, so unchanged digits are left alone; Paint erases
 * first and compares with NoTime, so unset fields stay dark. Row 1 is drawn here by Paint alone.
 */
#include "core/display_refresh.h"

namespace velmora {

namespace {

constexpr std::int16_t kDarkAtTick = 5;

}  // namespace

DisplayRefresh::DisplayRefresh(
    LedRows& rows, TimeTravel& travel, const TenKeyEntry& entry, const WindowControls& controls)
    : rows_(rows)
    , travel_(travel)
    , entry_(entry)
    , controls_(controls)
{
}

void DisplayRefresh::DispTime(
    std::int16_t LEDNo, const DateFields& record, const DateFields& comparison)
{
    if (record.Month != comparison.Month)
        rows_.DispMonth_(LEDNo, RowPos::Month, record.Month);
    if (record.Day != comparison.Day)
        rows_.Disp2Digit(LEDNo, RowPos::Day, record.Day);
    if (record.Year != comparison.Year)
        rows_.Disp4Digit(LEDNo, RowPos::Year, record.Year);
    if (record.Hour != comparison.Hour)
        rows_.Disp2Digit(LEDNo, RowPos::Hour, record.Hour);
    if (record.Minute != comparison.Minute)
        rows_.Disp2Digit(LEDNo, RowPos::Minute, record.Minute);
    if (record.Second != comparison.Second)
        rows_.Disp2Digit(LEDNo, RowPos::Second, record.Second);
}

// Leaves blinkCount_ and the last records alone, so colons lit here stay lit until a later tick
// brings the count to 5.
void DisplayRefresh::Paint()
{
    for (std::int16_t row = 0; row < LedRows::kRowCount; ++row) {
        rows_.Clear(row);
        rows_.DispHyphen(row);
        rows_.DispColon(row, true);
    }
    DispTime(0, travel_.PresentTime(), NoTime);
    DispTime(1, entry_.ShownDestTime(), NoTime);
    DispTime(2, travel_.RealTime(), NoTime);
}

void DisplayRefresh::Tick()
{
    DateFields& present = travel_.PresentTime();
    DateFields& real = travel_.RealTime();
    const std::int16_t demo = controls_.checked(CheckMark::mnuF_DemoMode) ? -1 : 0;
    travel_.CalcTimes(present, real, demo);
    DispTime(0, present, lastPresent_);
    DispTime(2, real, lastReal_);

    // Only whether five ticks have passed matters, so the count stops there
    // rather than run past its 16-bit range while the clock stands still.
    if (blinkCount_ <= kDarkAtTick)
        ++blinkCount_;
    if (present.Second != lastPresent_.Second) {
        blinkCount_ = 0;
        rows_.DispColon(0, true);
        rows_.DispColon(2, true);
    }
    // Equality makes this happen once per change of second: from 0, the fifth tick, about 500 ms
    // on, darkens the colons, and the count then rests at 6.
    if (blinkCount_ == kDarkAtTick) {
        rows_.DispColon(0, false);
        rows_.DispColon(2, false);
    }
    // Saved last, because the comparisons above need the previous tick's values.
    lastPresent_ = present;
    lastReal_ = real;
}

}  // namespace velmora
