#pragma once
// The two forms of a point in time: the six-field record that the LED rows
// draw and the entry fills in, and the date value, a day count from
// 30 December 1899 whose fraction is the time of day (local time).
// This file converts between them; it holds no state and knows no clock.

#include <cstdint>

namespace velmora {

using DateValue = double;  // also used for spans, such as the time-slip offset

struct DateFields {
    std::int16_t Year = 0;
    std::int16_t Month = 0;
    std::int16_t Day = 0;
    std::int16_t Hour = 0;
    std::int16_t Minute = 0;
    std::int16_t Second = 0;
    friend bool operator==(const DateFields&, const DateFields&) = default;
};

inline constexpr std::int16_t kUnset = -1;

// The blank record: every field unset, shown dark.
inline constexpr DateFields NoTime{kUnset, kUnset, kUnset, kUnset, kUnset, kUnset};

// Sets all six fields of `record` from `value`, to the nearest whole second.
void SplitDate(const DateValue& value, DateFields& record);

// 00:00:00 on the given day; days beyond the month run on into the next.
DateValue JoinDate(std::int16_t year, std::int16_t month, std::int16_t day);

// The time of day as a fraction of a day; out-of-range fields carry.
DateValue JoinTime(std::int16_t hour, std::int16_t minute, std::int16_t second);

// The date value of a whole record: its date plus its time of day, whole
// days that a large time field carries included.
DateValue JoinDateTime(const DateFields& f);
DateValue JoinDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// Division rounded down, and the remainder that goes with it, for counts
// that may be negative; b is positive.
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

constexpr std::int64_t FloorMod(std::int64_t a, std::int64_t b)
{
    return a - FloorDiv(a, b) * b;
}

}  // namespace velmora
