#include "core/date_fields.h"

#include <chrono>
#include <cmath>
#include <cstdint>

namespace velmora {

namespace {

namespace cal = std::chrono;

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kDaysPer400Years = 146097;

// Day 0 of a date value, 30 December 1899, counted from the system epoch.
constexpr std::int64_t kDayZero
    = cal::sys_days{cal::year{1899} / cal::December / 30}.time_since_epoch().count();

// Day number of the 1st of a month, for any year and any month count: the
// month carries into the year, and the Gregorian calendar repeats every
// 400 years, so the calendar proper is only ever asked about years 0..399.
constexpr std::int64_t firstOfMonth(std::int64_t y, std::int64_t m)
{
    const std::int64_t monthIndex = y * 12 + (m - 1);
    const std::int64_t yy = FloorDiv(monthIndex, 12);
    const auto mm = static_cast<unsigned>(monthIndex - yy * 12 + 1);
    const std::int64_t cycles = FloorDiv(yy, 400);
    const auto inCycle = static_cast<int>(yy - cycles * 400);
    const std::int64_t days
        = cal::sys_days{cal::year{inCycle} / cal::month{mm} / 1}.time_since_epoch().count();
    return days + cycles * kDaysPer400Years - kDayZero;
}

// The whole seconds a split can show: 1 January of year 0, 00:00:00, up to
// 31 December 32767, 23:59:59. Every split field then fits its 16 bits and
// is never negative; a value outside is taken as the nearer end.
constexpr double kFirstSecond = static_cast<double>(firstOfMonth(0, 1) * kSecondsPerDay);
constexpr double kLastSecond = static_cast<double>(firstOfMonth(32768, 1) * kSecondsPerDay - 1);

// The value to the nearest whole second, so that a reading a rounding error
// below a whole second splits to that second, with every carry it needs.
// NaN has no nearer end and is taken as day 0, 00:00:00.
std::int64_t nearestSecond(double value)
{
    if (std::isnan(value))
        return 0;
    const double seconds = value * static_cast<double>(kSecondsPerDay);
    if (!(seconds > kFirstSecond))
        return static_cast<std::int64_t>(kFirstSecond);
    if (!(seconds < kLastSecond))
        return static_cast<std::int64_t>(kLastSecond);
    return std::llround(seconds);
}

}  // namespace

void SplitDate(const DateValue& value, DateFields& record)
{
    const std::int64_t seconds = nearestSecond(value);
    const std::int64_t dayNumber = FloorDiv(seconds, kSecondsPerDay);
    const std::int64_t secondOfDay = seconds - dayNumber * kSecondsPerDay;

    const cal::year_month_day date{cal::sys_days{cal::days{dayNumber + kDayZero}}};
    record.Year = static_cast<std::int16_t>(static_cast<int>(date.year()));
    record.Month = static_cast<std::int16_t>(static_cast<unsigned>(date.month()));
    record.Day = static_cast<std::int16_t>(static_cast<unsigned>(date.day()));
    record.Hour = static_cast<std::int16_t>(secondOfDay / 3600);
    record.Minute = static_cast<std::int16_t>(secondOfDay / 60 % 60);
    record.Second = static_cast<std::int16_t>(secondOfDay % 60);
}

// A year below 100 is that very year (no century is guessed), and a day
// outside the month counts on from the 1st, so day 0 is the last of the
// month before. A month outside 1..12 carries into the year likewise.
DateValue JoinDate(std::int16_t year, std::int16_t month, std::int16_t day)
{
    return static_cast<DateValue>(firstOfMonth(year, month) + (day - 1));
}

DateValue JoinTime(std::int16_t hour, std::int16_t minute, std::int16_t second)
{
    const std::int32_t seconds = hour * 3600 + minute * 60 + second;
    return static_cast<DateValue>(seconds) / static_cast<DateValue>(kSecondsPerDay);
}

DateValue JoinDateTime(const DateFields& f)
{
    return JoinDate(f.Year, f.Month, f.Day) + JoinTime(f.Hour, f.Minute, f.Second);
}

DateValue JoinDateTime(int year, int month, int day, int hour, int minute, int second)
{
    const auto field = [](int v) { return static_cast<std::int16_t>(v); };
    return JoinDateTime(DateFields{
        field(year), field(month), field(day), field(hour), field(minute), field(second)});
}

}  // namespace velmora
