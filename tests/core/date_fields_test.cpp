/*
 * Checks how calendar fields and a date value, a count of days with the time as its fraction, turn
 * into each other. Most tests build a value with Join, which adds JoinDate and JoinTime, and
 * compare what Split gets back from SplitDate with the expected fields. Two tables of cases cover
 * fixed values and values a hair off a whole second. The loops after them cover a clock running
 * on, 120 years of days against std::chrono, and fields far out of range. The tests share no
 * state, so they can run in any order.
 */
#include "core/date_fields.h"
#include "tests/support/case_name.h"
#include "tests/support/date_fields_printer.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace velmora {

namespace {

using test::PrintTo;

namespace cal = std::chrono;

// One second as a fraction of a day. Binary floating point cannot hold it exactly, so values built
// with it may be a rounding error off the true second.
constexpr double kSecond = 1.0 / 86400.0;

// Returns the fields by value so that a split can stand inside an assertion. SplitDate writes
// through its reference argument; starting from NoTime means no comparison can read an
// uninitialised field.
DateFields Split(DateValue value)
{
    DateFields f = NoTime;
    SplitDate(value, f);
    return f;
}

// The arguments must fit in 16 bits, since the casts would silently change a larger number. The
// time is added forwards even before day zero: 29 December 1899 at 18:00 is -1 + 0.75 = -0.25.
DateValue Join(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return JoinDate(static_cast<std::int16_t>(y), static_cast<std::int16_t>(mo),
               static_cast<std::int16_t>(d))
        + JoinTime(static_cast<std::int16_t>(h), static_cast<std::int16_t>(mi),
            static_cast<std::int16_t>(s));
}

// ---------------------------------------------------------------------------
// Known values: what a date value is, and what it splits to.

struct KnownCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    DateValue value;
    DateValue expectedValue;  // NaN: the value itself is not checked
    DateFields expected;
};

// NaN compares unequal even to itself, so a case marked with it has to be recognised with
// std::isnan and not with ==.
constexpr double kAny = std::numeric_limits<double>::quiet_NaN();

class KnownDates : public testing::TestWithParam<KnownCase> { };

TEST_P(KnownDates, HaveTheirValueAndSplitToTheirFields)
{
    const KnownCase& c = GetParam();
    if (!std::isnan(c.expectedValue)) {
        // Allows a difference of a few units in the last place, because expected values such as
        // 86399.0 / 86400.0 are rounded too.
        EXPECT_DOUBLE_EQ(c.value, c.expectedValue);
    }
    // Runs for kAny cases as well, so a row without an expected value still tests the split.
    EXPECT_EQ(Split(c.value), c.expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    DateFields, KnownDates,
    testing::Values(
        // Days past the month's end run on; day 0 is the last of the month before.
        KnownCase{"Feb31_1999_IsMar3", JoinDate(1999, 2, 31), 36222, {1999, 3, 3, 0, 0, 0}},
        KnownCase{"Feb31_2000_IsMar2", JoinDate(2000, 2, 31), 36587, {2000, 3, 2, 0, 0, 0}},
        KnownCase{"Feb29_1999_IsMar1", JoinDate(1999, 2, 29), 36220, {1999, 3, 1, 0, 0, 0}},
        KnownCase{"Feb29_2000_IsLeapDay", JoinDate(2000, 2, 29), 36585, {2000, 2, 29, 0, 0, 0}},
        KnownCase{"Apr31_1999_IsMay1", JoinDate(1999, 4, 31), 36281, {1999, 5, 1, 0, 0, 0}},
        KnownCase{"Mar0_1999_IsFeb28", JoinDate(1999, 3, 0), 36219, {1999, 2, 28, 0, 0, 0}},
        KnownCase{"Jan90_1999_IsMar31", JoinDate(1999, 1, 90), 36250, {1999, 3, 31, 0, 0, 0}},
        KnownCase{"Dec31_1999", JoinDate(1999, 12, 31), 36525, {1999, 12, 31, 0, 0, 0}},
        KnownCase{"DayZero", JoinDate(1899, 12, 30), 0, {1899, 12, 30, 0, 0, 0}},
        KnownCase{"Jan1_1900", JoinDate(1900, 1, 1), 2, {1900, 1, 1, 0, 0, 0}},
        KnownCase{"Jan1_1980", 29221, kAny, {1980, 1, 1, 0, 0, 0}},
        KnownCase{"Noon_Jan1_2000", 36526.5, JoinDate(2000, 1, 1) + 0.5, {2000, 1, 1, 12, 0, 0}},
        KnownCase{"Dec31_2099", JoinDate(2099, 12, 31), 73050, {2099, 12, 31, 0, 0, 0}},
        KnownCase{"LastSecondOf1999", Join(1999, 12, 31, 23, 59, 59), kAny,
                  {1999, 12, 31, 23, 59, 59}},
        KnownCase{"OneSecondAfter1999", Join(1999, 12, 31, 23, 59, 59) + kSecond, kAny,
                  {2000, 1, 1, 0, 0, 0}},
        KnownCase{"NegativeSpanAdded", 36526.25 + -0.5, 36525.75, {1999, 12, 31, 18, 0, 0}},
        // Time fields beyond their range carry through the seconds sum.
        KnownCase{"MinutesCarryIntoHour", JoinTime(12, 90, 0), 0.5625, {1899, 12, 30, 13, 30, 0}},
        KnownCase{"HoursCarryIntoDay", JoinTime(30, 0, 0), 1.25, {1899, 12, 31, 6, 0, 0}},
        KnownCase{"LastSecondOfDay", JoinTime(23, 59, 59), 86399.0 / 86400.0,
                  {1899, 12, 30, 23, 59, 59}},
        // Before day 0 the values stay continuous: -0.25 is six hours before it.
        KnownCase{"QuarterDayBeforeDayZero", -0.25, kAny, {1899, 12, 29, 18, 0, 0}},
        KnownCase{"OneSecondBeforeDayZero", -kSecond, kAny, {1899, 12, 29, 23, 59, 59}},
        // Half-keyed years are taken literally, not as 19xx or 20xx.
        KnownCase{"Year50IsLiteral", Join(50, 6, 15, 8, 0, 0), kAny, {50, 6, 15, 8, 0, 0}},
        KnownCase{"YearZero", Join(0, 1, 1), kAny, {0, 1, 1, 0, 0, 0}},
        KnownCase{"Year1000", Join(1000, 3, 1), kAny, {1000, 3, 1, 0, 0, 0}},
        KnownCase{"Year9000Leap", Join(9000, 2, 29), kAny, {9000, 3, 1, 0, 0, 0}},
        // Values no clock gives are clamped to the splittable years 0 to 32767.
        KnownCase{"NaNIsDayZero", std::numeric_limits<double>::quiet_NaN(), kAny,
                  {1899, 12, 30, 0, 0, 0}},
        KnownCase{"PlusInfinityIsLastSecond", std::numeric_limits<double>::infinity(), kAny,
                  {32767, 12, 31, 23, 59, 59}},
        KnownCase{"MinusInfinityIsYearZero", -std::numeric_limits<double>::infinity(), kAny,
                  {0, 1, 1, 0, 0, 0}},
        KnownCase{"HugeIsLastSecond", 1e300, kAny, {32767, 12, 31, 23, 59, 59}},
        KnownCase{"BeforeYearZeroIsYearZero", Join(-1, 12, 31, 12, 0, 0), kAny,
                  {0, 1, 1, 0, 0, 0}}),
    [](const testing::TestParamInfo<KnownCase>& info) { return std::string(info.param.name); });
// clang-format on

// ---------------------------------------------------------------------------
// Whole seconds: readings a rounding error off a whole second split to it.

struct NearSecondCase {
    const char* name;
    // The value on the second itself; the test derives the readings around it from this one.
    DateValue whole;
    DateFields expected;
};

class NearWholeSecond : public testing::TestWithParam<NearSecondCase> { };

TEST_P(NearWholeSecond, SplitsToThatSecondFromEitherSide)
{
    const NearSecondCase& c = GetParam();
    // The closest double on each side. For a date in 2000 or 2024 doubles lie 2^-37 of a day
    // apart, about 0.6 microseconds, so this is the smallest error a reading can have.
    const double below = std::nextafter(c.whole, -INFINITY);
    const double above = std::nextafter(c.whole, INFINITY);
    EXPECT_EQ(Split(c.whole), c.expected);
    EXPECT_EQ(Split(below), c.expected);
    EXPECT_EQ(Split(above), c.expected);
    // About 160 such steps for those dates, to cover errors that have added up over several
    // operations. Cutting the fraction off would give the second before.
    EXPECT_EQ(Split(c.whole - 0.0001 * kSecond), c.expected) << "0.1 ms below";
    EXPECT_EQ(Split(c.whole + 0.0001 * kSecond), c.expected) << "0.1 ms above";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    DateFields, NearWholeSecond,
    testing::Values(
        NearSecondCase{"MidMinute", Join(2024, 5, 17, 10, 11, 12), {2024, 5, 17, 10, 11, 12}},
        NearSecondCase{"IntoNextMinute", Join(2024, 5, 17, 10, 12, 0), {2024, 5, 17, 10, 12, 0}},
        NearSecondCase{"IntoNextHour", Join(2024, 5, 17, 11, 0, 0), {2024, 5, 17, 11, 0, 0}},
        NearSecondCase{"IntoNextDay", Join(2024, 5, 18), {2024, 5, 18, 0, 0, 0}},
        NearSecondCase{"IntoLeapDay", Join(2024, 2, 29), {2024, 2, 29, 0, 0, 0}},
        NearSecondCase{"IntoNextYear", Join(2000, 1, 1), {2000, 1, 1, 0, 0, 0}},
        NearSecondCase{"BeforeDayZero", -0.25, {1899, 12, 29, 18, 0, 0}}),
    [](const testing::TestParamInfo<NearSecondCase>& info) {
        return std::string(info.param.name);
        // clang-format on
    });

TEST(DateFields, LastTenthOfMicrosecondOfTheYearCarriesIntoTheNextYear)
{
    // This is 0.1 microseconds short of midnight, less than the gap between neighbouring doubles
    // here. The carry has to run through all six fields: showing second 60, or 31 December at
    // 00:00:00, would be wrong.
    const double almost = Join(1999, 12, 31, 23, 59, 59) + 0.9999999 * kSecond;
    const DateFields expected{2000, 1, 1, 0, 0, 0};
    EXPECT_EQ(Split(almost), expected);
}

// The present during a time slip is the real clock minus the offset; every
// such reading must show the destination advanced by whole seconds.
TEST(DateFields, PresentRunOnFromTheDestinationSplitsToWholeSeconds)
{
    const DateValue destination = Join(1985, 10, 26, 1, 21, 0);
    const DateValue realStart = Join(2024, 5, 17, 10, 11, 12);
    const DateValue offset = realStart - destination;
    // Steps of 7 s reach each second of the minute in turn, and the run of over two days passes
    // midnight twice.
    for (int s = 0; s < 200000; s += 7) {
        // Goes through the larger 2024 numbers and back, so its last bits may differ from those of
        // expected, which is reached directly. Both must still split alike.
        const DateValue present = (realStart + s * kSecond) - offset;
        const DateValue expected = destination + s * kSecond;
        ASSERT_EQ(Split(present), Split(expected)) << "after " << s << " s";
        const DateFields fields = Split(expected);
        const int secondOfDay = fields.Hour * 3600 + fields.Minute * 60 + fields.Second;
        // Checked by whole-number arithmetic, since two equal splits could both be wrong. At s =
        // 81543 the sum is 4860 + 81543 = 86403, which wraps to 3, or 00:00:03 on the next day.
        ASSERT_EQ(secondOfDay, (1 * 3600 + 21 * 60 + s) % 86400) << "after " << s << " s";
    }
}

// ---------------------------------------------------------------------------
// The calendar itself, every day from 1980 to 2099, against std::chrono.

TEST(DateFields, EveryDayFrom1980To2099AgreesWithTheStandardCalendar)
{
    // The day whose value is 0, so that a difference in std::chrono days is directly the expected
    // date value.
    const cal::sys_days dayZero = cal::year{1899} / cal::December / 30;
    const cal::sys_days first = cal::year{1980} / cal::January / 1;
    const cal::sys_days last = cal::year{2099} / cal::December / 31;
    int n = 0;
    for (cal::sys_days day = first; day <= last; day += cal::days{1}, ++n) {
        const cal::year_month_day ymd{day};
        const int y = static_cast<int>(ymd.year());
        const int mo = static_cast<int>(static_cast<unsigned>(ymd.month()));
        const int d = static_cast<int>(static_cast<unsigned>(ymd.day()));
        // 7919 shares no factor with 86400, so no time repeats within these 43830 days. Day 1 gets
        // 02:11:59; day 11 wraps from 87109 to 709, which is 00:11:49.
        const int secondOfDay = (n * 7919) % 86400;  // a different time each day
        const int h = secondOfDay / 3600, mi = secondOfDay / 60 % 60, s = secondOfDay % 60;

        // Exact equality is right here: a double holds whole day numbers of this size without
        // rounding.
        ASSERT_EQ(JoinDate(static_cast<std::int16_t>(y), static_cast<std::int16_t>(mo),
                      static_cast<std::int16_t>(d)),
            static_cast<double>((day - dayZero).count()))
            << y << '-' << mo << '-' << d;
        const DateFields expected{static_cast<std::int16_t>(y), static_cast<std::int16_t>(mo),
            static_cast<std::int16_t>(d), static_cast<std::int16_t>(h),
            static_cast<std::int16_t>(mi), static_cast<std::int16_t>(s)};
        ASSERT_EQ(Split(Join(y, mo, d, h, mi, s)), expected);
    }
    // 120 years of 365 days plus 30 leap days, 2000 among them. It shows that the loop really
    // covered the whole span.
    EXPECT_EQ(n, 43830);
}

// ---------------------------------------------------------------------------
// Any 16-bit fields join to a value that splits into fields in range.

TEST(DateFields, ExtremeFieldsJoinAndSplitIntoRange)
{
    // The ends of the 16-bit range, values around zero, and both sides of the last month. One
    // value t serves as hour, minute and second, which keeps this to 9^4 = 6561 combinations.
    constexpr std::array<int, 9> extremes{-32768, -1000, -1, 0, 1, 12, 13, 9999, 32767};
    for (int y : extremes)
        for (int mo : extremes)
            for (int d : extremes)
                for (int t : extremes) {
                    const DateFields f = Split(Join(y, mo, d, t, t, t));
                    // Only the ranges are checked, not which date comes out, and a day of 31
                    // passes in any month.
                    ASSERT_TRUE(f.Year >= 0 && f.Month >= 1 && f.Month <= 12 && f.Day >= 1
                        && f.Day <= 31 && f.Hour >= 0 && f.Hour <= 23 && f.Minute >= 0
                        && f.Minute <= 59 && f.Second >= 0 && f.Second <= 59)
                        << y << ' ' << mo << ' ' << d << ' ' << t;
                }
}

TEST(DateFields, MonthOutsideTheYearCarriesIntoTheYear)
{
    // Months count on through the year's ends: 13 is the next January, 0 the December before, and
    // -11 lies eleven months before that December, in January 1999.
    EXPECT_EQ(JoinDate(1999, 13, 1), JoinDate(2000, 1, 1));
    EXPECT_EQ(JoinDate(2000, 0, 1), JoinDate(1999, 12, 1));
    EXPECT_EQ(JoinDate(2000, -11, 1), JoinDate(1999, 1, 1));
}

}  // namespace
}  // namespace velmora
