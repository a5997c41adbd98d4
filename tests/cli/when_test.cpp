/*
 * Checks ParseWhen, which turns the text given as WHEN, with an optional zone, into either an Aim
 * or a message for the user. An Aim comes back as one of three kinds: an instant in UTC
 * microseconds, a signed amount, or date fields that may be partly unset. Each kind has a table of
 * rows and a parameterised test that reads it, and a fourth table holds refusals with their full
 * wording. The system zone decides how a bare local time is read, so each test puts a TzGuard in
 * place before it parses.
 */
#include "cli/when.h"

#include "tests/support/case_name.h"
#include "tests/support/date_fields_printer.h"
#include "tests/support/env_guard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace velmora {
namespace {

using test::PrintTo;
using test::TzGuard;

// Marks a field that was not keyed, so that a row shows its gaps at a glance: {_, 12, _, _, _, _}
// is a month and nothing else. A plain 0 in a row is a zero that was keyed, as in the last two
// digits of 10261985012100.
constexpr std::int16_t _ = kUnset;

// The expected instant, worked out with the standard calendar rather than
// the Qt calls the code under test makes.
UtcMicros Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, std::int64_t us = 0)
{
    using namespace std::chrono;
    // The cast inside the braces is needed because month takes an unsigned value and braces refuse
    // a narrowing int. As sys_days the date is a count of whole days from 1970-01-01: 2038-01-19
    // is day 24855.
    const sys_days day{year{y} / month{static_cast<unsigned>(mo)} / static_cast<unsigned>(d)};
    // For 2038-01-19 03:14:07, 24855 days make 2,147,472,000 seconds and the time of day adds
    // 10,800 + 840 + 7, which gives 2,147,483,647. The row FirstSecondPast32BitTime writes the
    // next second as a literal, which ties the table to a number that does not come from this
    // helper.
    const std::int64_t seconds = day.time_since_epoch().count() * 86'400 + h * 3600 + mi * 60 + s;
    // The fraction comes in as whole microseconds, so .250 is passed as 250'000 and .000001 as 1,
    // and no floating point is involved.
    return seconds * kMicrosPerSecond + us;
}

// A zone that keeps daylight saving, and one of each hemisphere of the
// Atlantic; UTC keeps none.
constexpr const char* kZones[] = {"UTC", "America/New_York", "Europe/Berlin"};

// ---------------------------------------------------------------------------
// Dates and times that name one instant.

struct InstantCase {
    const char* name;
    // If set, it must be spelled exactly like an entry of kZones. The loop in the test skips each
    // zone that differs, so a name outside that list would let the row pass without a single call
    // to ParseWhen.
    const char* tz;  // nullptr: the same in every zone of kZones
    // A text with its own offset is accepted even where local clocks skip or repeat that reading:
    // 2024-03-10T02:30:00-05:00 is simply 07:30 UTC, and 01:30 on 2024-11-03 is 05:30 UTC with
    // -04:00 but 06:30 UTC with -05:00.
    const char* when;
    const char* zone;  // --zone, or nullptr
    // The written time less its offset: 23:30 on 2024-02-29 at -05:00 is 04:30 on 1 March, and
    // 12:00 at +05:45 is 06:15 on the same day. The outermost rows are 1 and kSettableLimit - 1,
    // because the two ends of the range, 1970-01-01 and 2200-01-01 at midnight UTC, are themselves
    // refused.
    UtcMicros expected;
};

class Instants : public testing::TestWithParam<InstantCase> { };

// A row without a tz runs once for each zone in kZones and must give the same instant every time,
// which shows that an offset or a --zone wins over the system zone. ZoneGivenForLocalTime reads
// 01:59:50 as New York time and expects 06:59:50 UTC even while the system zone is Berlin.
TEST_P(Instants, LandOnTheInstantMeant)
{
    const InstantCase& c = GetParam();
    // The explicit optional gives both branches a common type, which a bare pointer and nullopt do
    // not have. The null test comes first because a std::string must not be built from a null
    // pointer.
    const std::optional<std::string> zone
        = c.zone ? std::optional<std::string>(c.zone) : std::nullopt;
    for (const char* tz : kZones) {
        // Going through std::string compares the characters; two plain pointers would be compared
        // by address.
        if (c.tz && std::string(c.tz) != tz)
            continue;
        // One case name covers up to three passes, so the trace adds to a failure report the zone
        // it happened in.
        SCOPED_TRACE(tz);
        // Has to be a named object: a temporary would be destroyed at the end of this statement,
        // before ParseWhen runs. Declared inside the loop body, it ends with its pass, so the
        // guards of two zones do not overlap.
        TzGuard guard(tz);
        const Expected<Aim> aim = ParseWhen(c.when, zone);
        // A refusal leaves the test body here, so the checks below do not ask for a value the
        // result does not hold. The zones still to come in the loop are then not tried.
        ASSERT_TRUE(aim.ok()) << aim.message();
        EXPECT_EQ(aim.value().kind, Aim::Kind::Instant);
        // Equality is exact, with no tolerance: LocalNewYorkBeforeGap ends in .999999 and expects
        // 999'999 microseconds, so a detour through milliseconds would fail.
        EXPECT_EQ(aim.value().instant, c.expected);
    }
}

// Says that the system zone must not matter, which holds for a text with an offset or a row with a
// --zone. A bare local time needs one of the zones named below, since its instant moves with the
// zone: 12:00 on 2024-07-04 is 16:00 UTC in New York and 10:00 UTC in Berlin.
constexpr const char* kAny = nullptr;
constexpr const char* kUtc = "UTC";
constexpr const char* kNewYork = "America/New_York";
constexpr const char* kBerlin = "Europe/Berlin";

// clang-format off
INSTANTIATE_TEST_SUITE_P(When, Instants, testing::Values(
    InstantCase{"LastSecondOf32BitTime", kAny, "2038-01-19T03:14:07Z", nullptr,
                Utc(2038, 1, 19, 3, 14, 7)},
    InstantCase{"FirstSecondPast32BitTime", kAny, "2038-01-19T03:14:08Z", nullptr,
                2'147'483'648LL * kMicrosPerSecond},
    InstantCase{"Milliseconds", kAny, "2038-01-19T03:14:07.250Z", nullptr,
                Utc(2038, 1, 19, 3, 14, 7, 250'000)},
    InstantCase{"Microseconds", kAny, "2038-01-19T03:14:07.000001Z", nullptr,
                Utc(2038, 1, 19, 3, 14, 7, 1)},
    InstantCase{"OffsetEast", kAny, "2038-01-19T05:14:07+02:00", nullptr,
                Utc(2038, 1, 19, 3, 14, 7)},
    InstantCase{"OffsetWithoutColon", kAny, "2038-01-19T05:14:07+0200", nullptr,
                Utc(2038, 1, 19, 3, 14, 7)},
    InstantCase{"OffsetInHours", kAny, "2038-01-19T05:14:07+02", nullptr,
                Utc(2038, 1, 19, 3, 14, 7)},
    InstantCase{"OffsetWestIntoNextDay", kAny, "2024-02-29T23:30:00-05:00", nullptr,
                Utc(2024, 3, 1, 4, 30)},
    InstantCase{"OffsetWithMinutes", kAny, "2024-02-29T12:00:00+05:45", nullptr,
                Utc(2024, 2, 29, 6, 15)},
    InstantCase{"LeapDay", kAny, "2024-02-29T12:00:00Z", nullptr, Utc(2024, 2, 29, 12)},
    InstantCase{"LeapDayOf2000", kAny, "2000-02-29T00:00:00Z", nullptr, Utc(2000, 2, 29)},
    InstantCase{"FirstSettableInstant", kAny, "1970-01-01T00:00:00.000001Z", nullptr, 1},
    InstantCase{"LastSettableSecond", kAny, "2199-12-31T23:59:59.999999Z", nullptr,
                kSettableLimit - 1},
    InstantCase{"FoldFirstByOffset", kAny, "2024-11-03T01:30:00-04:00", nullptr,
                Utc(2024, 11, 3, 5, 30)},
    InstantCase{"FoldSecondByOffset", kAny, "2024-11-03T01:30:00-05:00", nullptr,
                Utc(2024, 11, 3, 6, 30)},
    InstantCase{"GapByOffset", kAny, "2024-03-10T02:30:00-05:00", nullptr,
                Utc(2024, 3, 10, 7, 30)},
    InstantCase{"ZoneGivenForLocalTime", kAny, "2024-03-10T01:59:50", "America/New_York",
                Utc(2024, 3, 10, 6, 59, 50)},
    InstantCase{"ZoneGivenWithFraction", kAny, "2024-07-04T12:00:00.5", "Europe/Berlin",
                Utc(2024, 7, 4, 10, 0, 0, 500'000)},
    InstantCase{"ZoneUtcGiven", kAny, "2038-01-19T03:14:07", "UTC", Utc(2038, 1, 19, 3, 14, 7)},
    InstantCase{"LocalInUtc", kUtc, "2024-02-29T12:00:00", nullptr, Utc(2024, 2, 29, 12)},
    InstantCase{"LocalWithoutSeconds", kUtc, "2024-02-29T12:00", nullptr, Utc(2024, 2, 29, 12)},
    InstantCase{"LocalNewYorkWinter", kNewYork, "2024-02-29T12:00:00", nullptr,
                Utc(2024, 2, 29, 17)},
    InstantCase{"LocalNewYorkSummer", kNewYork, "2024-07-04T12:00", nullptr, Utc(2024, 7, 4, 16)},
    InstantCase{"LocalNewYorkBeforeGap", kNewYork, "2024-03-10T01:59:59.999999", nullptr,
                Utc(2024, 3, 10, 6, 59, 59, 999'999)},
    InstantCase{"LocalNewYorkAfterGap", kNewYork, "2024-03-10T03:00:00", nullptr,
                Utc(2024, 3, 10, 7)},
    InstantCase{"LocalNewYorkBeforeFold", kNewYork, "2024-11-03T00:59:59", nullptr,
                Utc(2024, 11, 3, 4, 59, 59)},
    InstantCase{"LocalNewYorkAfterFold", kNewYork, "2024-11-03T02:00:00", nullptr,
                Utc(2024, 11, 3, 7)},
    InstantCase{"LocalBerlinSummer", kBerlin, "2024-07-04T12:00:00", nullptr,
                Utc(2024, 7, 4, 10)},
    InstantCase{"LocalBerlinAfterGap", kBerlin, "2024-03-31T03:00:00", nullptr,
                Utc(2024, 3, 31, 1)},
    InstantCase{"LocalBerlinAfterFold", kBerlin, "2024-10-27T03:00:00", nullptr,
                Utc(2024, 10, 27, 2)},
    InstantCase{"LocalBerlinSummerPast2038", kBerlin, "2100-07-01T12:00:00", nullptr,
                Utc(2100, 7, 1, 10)},
    InstantCase{"LocalBerlinLeapDay", kBerlin, "2024-02-29T00:30:00", nullptr,
                Utc(2024, 2, 28, 23, 30)},
    // The system zone skips this reading that night; Berlin does not.
    InstantCase{"ZoneGivenOverNewYorkGap", kNewYork, "2024-03-10T02:30:00", "Europe/Berlin",
                Utc(2024, 3, 10, 1, 30)}),
    [](const testing::TestParamInfo<InstantCase>& info) { return std::string(info.param.name); });
// clang-format on

// ---------------------------------------------------------------------------
// Amounts from the present.

struct AmountCase {
    const char* name;
    const char* when;
    // The leading sign covers the whole amount, not just the first unit: -5m1ms is -(300 s + 1
    // ms), or -300,001,000. The units add up, so +1w1d1h1m1s1ms is 8 days, 3661 seconds and 1000
    // microseconds.
    std::int64_t expected;  // microseconds
};

class Amounts : public testing::TestWithParam<AmountCase> { };

// An amount is a fixed span, not a step along the calendar: a day counts 86,400 seconds in each
// zone, even where daylight saving makes some days 23 or 25 hours long. Running the rows through
// kZones holds ParseWhen to that.
TEST_P(Amounts, CountFromThePresent)
{
    const AmountCase& c = GetParam();
    for (const char* tz : kZones) {
        SCOPED_TRACE(tz);
        TzGuard guard(tz);
        // No zone goes in, because an amount that comes with one is refused; the row
        // ZoneWithAmount covers that.
        const Expected<Aim> aim = ParseWhen(c.when, std::nullopt);
        ASSERT_TRUE(aim.ok()) << aim.message();
        EXPECT_EQ(aim.value().kind, Aim::Kind::Amount);
        // The span itself is compared, not a point in time, so the result does not depend on when
        // the test runs.
        EXPECT_EQ(aim.value().amountUs, c.expected);
    }
}

constexpr std::int64_t kSecond = kMicrosPerSecond;
// The 64-bit type carries over into the products of the rows: 84005 * kDay is
// 7,258,032,000,000,000, far beyond 32 bits. From 1970-01-01 to 2200-01-01 there are 84,006 days,
// so +84005d is the largest whole number of days accepted and +84006d is refused.
constexpr std::int64_t kDay = 86'400 * kSecond;

// clang-format off
INSTANTIATE_TEST_SUITE_P(When, Amounts, testing::Values(
    AmountCase{"NinetyDays", "+90d", 90 * kDay},
    AmountCase{"HourAndHalfBack", "-1h30m", -5400 * kSecond},
    AmountCase{"SecondsAndMilliseconds", "+2s500ms", 2'500'000},
    AmountCase{"Weeks", "+2w", 14 * kDay},
    AmountCase{"EveryUnit", "+1w1d1h1m1s1ms", 8 * kDay + 3661 * kSecond + 1000},
    AmountCase{"MinutesThenMilliseconds", "-5m1ms", -(300 * kSecond + 1000)},
    AmountCase{"LeadingZeros", "+007d", 7 * kDay},
    AmountCase{"Nothing", "+0s", 0},
    AmountCase{"LargeCountOfSmallUnit", "+100000s", 100000 * kSecond},
    AmountCase{"FurthestWithinReach", "+84005d", 84005 * kDay},
    AmountCase{"FurthestBackWithinReach", "-84005d", -84005 * kDay}),
    [](const testing::TestParamInfo<AmountCase>& info) { return std::string(info.param.name); });
// clang-format on

// ---------------------------------------------------------------------------
// The pad's ten-key form.

struct TenKeyCase {
    const char* name;
    // Digits run month, day, year, hour, minute, second, while DateFields starts with the year:
    // 1026198501 is month 10, day 26, year 1985, hour 01. Rows stop after a whole field, at 2, 4,
    // 8, 10, 12 or 14 digits.
    const char* when;
    // Fields are checked one at a time against their own ranges, not together as a date, so 0231
    // comes back as month 2, day 31. The dated form is stricter and refuses 2024-02-30 while
    // parsing.
    DateFields expected;  // {Year, Month, Day, Hour, Minute, Second}
};

class TenKeyForms : public testing::TestWithParam<TenKeyCase> { };

TEST_P(TenKeyForms, KeepTheFieldsForThePresentToComplete)
{
    const TenKeyCase& c = GetParam();
    // One zone is enough, because the fields come back as keyed and are not converted to UTC. No
    // --zone is passed, as this form is refused with one.
    TzGuard guard("America/New_York");
    const Expected<Aim> aim = ParseWhen(c.when, std::nullopt);
    ASSERT_TRUE(aim.ok()) << aim.message();
    EXPECT_EQ(aim.value().kind, Aim::Kind::Fields);
    // The whole struct is compared, so a field that was not keyed has to come back as kUnset.
    // Filling in a default, such as minute 0 for 1026198501, would fail.
    EXPECT_EQ(aim.value().fields, c.expected);
    // Expected of each form, down to a month alone, so the rows have no column for it.
    EXPECT_TRUE(aim.value().strictLocal);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(When, TenKeyForms, testing::Values(
    TenKeyCase{"Month", "12", {_, 12, _, _, _, _}},
    TenKeyCase{"Day", "1026", {_, 10, 26, _, _, _}},
    TenKeyCase{"Year", "10261985", {1985, 10, 26, _, _, _}},
    TenKeyCase{"Hour", "1026198501", {1985, 10, 26, 1, _, _}},
    TenKeyCase{"Minute", "102619850121", {1985, 10, 26, 1, 21, _}},
    TenKeyCase{"Second", "10261985012100", {1985, 10, 26, 1, 21, 0}},
    TenKeyCase{"LeapDay", "02292024", {2024, 2, 29, _, _, _}},
    TenKeyCase{"FirstYear", "01011980", {1980, 1, 1, _, _, _}},
    TenKeyCase{"LastYearAndTime", "12312099235959", {2099, 12, 31, 23, 59, 59}},
    // The pad takes a day up to 31 in every month, and so does the terminal.
    TenKeyCase{"Day31InFebruary", "0231", {_, 2, 31, _, _, _}}),
    [](const testing::TestParamInfo<TenKeyCase>& info) { return std::string(info.param.name); });
// clang-format on

// ---------------------------------------------------------------------------
// Refusals, each with the message the user reads.

struct RefusalCase {
    const char* name;
    // Set in each row, since it goes straight to TzGuard with no loop over kZones. If a row gives
    // a --zone too, the message must name that one: NewYorkFoldFirstSecond runs with the system
    // zone at Berlin and is still refused for New York's repeated hour.
    const char* tz;
    const char* when;
    // Zone names have to match exactly: europe/berlin is unknown although Europe/Berlin is
    // accepted.
    const char* zone;
    // For a skipped or repeated time the offsets stand in a set order, first the one in force
    // before the change, then the one after: -05:00 or -04:00 in New York's spring, -04:00 and
    // then -05:00 in autumn. The skipped stretch includes 02:00:00 and ends just before 03:00:00,
    // so 02:59:59.999999 is refused here while 03:00:00 is accepted among the instants.
    const char* message;
};

// The amount rows press on overflow in three places: reading the digits, multiplying by the unit
// and adding the units up. In AmountOverflowsSum, 15250w is 9,223,200,000,000,000,000 microseconds
// and 9223372036854775ms is 9,223,372,036,854,775,000; each fits a signed 64-bit number, but their
// sum does not. All three must end in the same "goes further" message, not in a wrapped number.
class Refusals : public testing::TestWithParam<RefusalCase> { };

// Where a text has two faults, the row fixes which is reported. 133 has a length that ends inside
// a field, yet the message is about month 13, so fields are checked before the length; 0012
// likewise stops at month 00.
TEST_P(Refusals, SayWhatIsWrong)
{
    const RefusalCase& c = GetParam();
    // Must be in place before the parse even for rows with an offset or --zone, so that they do
    // not run under whatever zone the machine has. UnknownSystemZone uses it to set a name that
    // does not exist.
    TzGuard guard(c.tz);
    const Expected<Aim> aim
        = ParseWhen(c.when, c.zone ? std::optional<std::string>(c.zone) : std::nullopt);
    // Stops here if the text was accepted, as there is then no refusal whose wording could be
    // compared.
    ASSERT_FALSE(aim.ok());
    // The full text is compared, so a change in wording has to be made in the rows as well. Range
    // messages follow the UTC instant and not the year as written: 2199-12-31T20:00:00-04:00 is
    // exactly 2200-01-01T00:00:00Z and so is out of reach.
    EXPECT_EQ(aim.message(), c.message);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(When, Refusals, testing::Values(
    // Daylight saving: a local time skipped or repeated needs an offset.
    RefusalCase{"NewYorkGap", kNewYork, "2024-03-10T02:30:00", nullptr,
        "WHEN '2024-03-10T02:30:00' does not exist in America/New_York (the clocks go forward "
        "from 02:00 to 03:00): add an offset, -05:00 or -04:00"},
    RefusalCase{"NewYorkGapGivenAsZone", kUtc, "2024-03-10T02:00:00", "America/New_York",
        "WHEN '2024-03-10T02:00:00' does not exist in America/New_York (the clocks go forward "
        "from 02:00 to 03:00): add an offset, -05:00 or -04:00"},
    RefusalCase{"NewYorkGapLastMicrosecond", kNewYork, "2024-03-10T02:59:59.999999", nullptr,
        "WHEN '2024-03-10T02:59:59.999999' does not exist in America/New_York (the clocks go "
        "forward from 02:00 to 03:00): add an offset, -05:00 or -04:00"},
    RefusalCase{"NewYorkFold", kNewYork, "2024-11-03T01:30:00", nullptr,
        "WHEN '2024-11-03T01:30:00' occurs twice in America/New_York (the clocks go back from "
        "02:00 to 01:00): add the offset you mean, -04:00 (the first) or -05:00 (the second)"},
    RefusalCase{"NewYorkFoldFirstSecond", kBerlin, "2024-11-03T01:00:00", "America/New_York",
        "WHEN '2024-11-03T01:00:00' occurs twice in America/New_York (the clocks go back from "
        "02:00 to 01:00): add the offset you mean, -04:00 (the first) or -05:00 (the second)"},
    RefusalCase{"BerlinGap", kBerlin, "2024-03-31T02:30", nullptr,
        "WHEN '2024-03-31T02:30' does not exist in Europe/Berlin (the clocks go forward from "
        "02:00 to 03:00): add an offset, +01:00 or +02:00"},
    RefusalCase{"BerlinFold", kBerlin, "2024-10-27T02:59:59", nullptr,
        "WHEN '2024-10-27T02:59:59' occurs twice in Europe/Berlin (the clocks go back from "
        "03:00 to 02:00): add the offset you mean, +02:00 (the first) or +01:00 (the second)"},
    RefusalCase{"BerlinGapPast2038", kBerlin, "2040-03-25T02:15:00", nullptr,
        "WHEN '2040-03-25T02:15:00' does not exist in Europe/Berlin (the clocks go forward from "
        "02:00 to 03:00): add an offset, +01:00 or +02:00"},
    RefusalCase{"NewYorkFoldPast2038", kNewYork, "2038-11-07T01:30:00", nullptr,
        "WHEN '2038-11-07T01:30:00' occurs twice in America/New_York (the clocks go back from "
        "02:00 to 01:00): add the offset you mean, -04:00 (the first) or -05:00 (the second)"},

    // What Qt would take, silently adjusted.
    RefusalCase{"SpaceForT", kUtc, "2038-01-19 03:14:07Z", nullptr,
        "invalid WHEN '2038-01-19 03:14:07Z': write a T between the date and the time "
        "(2038-01-19T03:14:07Z)"},
    RefusalCase{"NotALeapYear", kUtc, "2023-02-29T00:00:00Z", nullptr,
        "invalid WHEN '2023-02-29T00:00:00Z': there is no day 2023-02-29"},
    RefusalCase{"ThirtiethOfFebruary", kNewYork, "2024-02-30T00:00:00", nullptr,
        "invalid WHEN '2024-02-30T00:00:00': there is no day 2024-02-30"},
    RefusalCase{"Month13", kUtc, "2024-13-01T00:00:00Z", nullptr,
        "invalid WHEN '2024-13-01T00:00:00Z': there is no day 2024-13-01"},
    RefusalCase{"Hour24", kUtc, "2038-01-19T24:00:00Z", nullptr,
        "invalid WHEN '2038-01-19T24:00:00Z': no time of day is 24:00:00 (00:00:00 to 23:59:59)"},
    RefusalCase{"LeapSecond", kUtc, "2016-12-31T23:59:60Z", nullptr,
        "invalid WHEN '2016-12-31T23:59:60Z': no time of day is 23:59:60 (00:00:00 to 23:59:59)"},
    RefusalCase{"Minute60WithoutSeconds", kUtc, "2038-01-19T12:60", nullptr,
        "invalid WHEN '2038-01-19T12:60': no time of day is 12:60 (00:00:00 to 23:59:59)"},
    RefusalCase{"FractionBeyondMicroseconds", kUtc, "2038-01-19T03:14:07.1234567Z", nullptr,
        "invalid WHEN '2038-01-19T03:14:07.1234567Z': give at most six digits after the "
        "second's point (microseconds)"},
    RefusalCase{"CommaFraction", kUtc, "2038-01-19T03:14:07,5Z", nullptr,
        "invalid WHEN '2038-01-19T03:14:07,5Z': a date and time is written as "
        "2038-01-19T03:14:07, with Z or an offset such as +02:00 if it is not local time"},
    RefusalCase{"LowerCase", kUtc, "2038-01-19t03:14:07z", nullptr,
        "invalid WHEN '2038-01-19t03:14:07z': a date and time is written as "
        "2038-01-19T03:14:07, with Z or an offset such as +02:00 if it is not local time"},
    RefusalCase{"OneDigitMonth", kUtc, "2038-1-19T03:14:07Z", nullptr,
        "invalid WHEN '2038-1-19T03:14:07Z': a date and time is written as "
        "2038-01-19T03:14:07, with Z or an offset such as +02:00 if it is not local time"},
    RefusalCase{"DateOnly", kUtc, "2038-01-19", nullptr,
        "invalid WHEN '2038-01-19': give a time of day too (2038-01-19T00:00)"},
    RefusalCase{"OffsetTooLarge", kUtc, "2038-01-19T03:14:07+15:00", nullptr,
        "invalid WHEN '2038-01-19T03:14:07+15:00': +15:00 is no offset from UTC "
        "(-14:00 to +14:00)"},
    RefusalCase{"OffsetMinutes60", kUtc, "2038-01-19T03:14:07+02:60", nullptr,
        "invalid WHEN '2038-01-19T03:14:07+02:60': +02:60 is no offset from UTC "
        "(-14:00 to +14:00)"},

    // Zones.
    RefusalCase{"OffsetAndZone", kUtc, "2038-01-19T03:14:07Z", "Europe/Berlin",
        "WHEN '2038-01-19T03:14:07Z' has its own offset: leave out --zone or the offset"},
    RefusalCase{"UnknownZone", kUtc, "2038-01-19T03:14:07", "Mars/Olympus_Mons",
        "--zone: unknown time zone 'Mars/Olympus_Mons'"},
    RefusalCase{"ZoneOfWrongCase", kUtc, "2038-01-19T03:14:07", "europe/berlin",
        "--zone: unknown time zone 'europe/berlin'"},
    RefusalCase{"EmptyZone", kNewYork, "2038-01-19T03:14:07", "",
        "--zone: unknown time zone ''"},
    RefusalCase{"ZoneAsPath", kUtc, "2038-01-19T03:14:07", "../zoneinfo/UTC",
        "--zone: unknown time zone '../zoneinfo/UTC'"},
    RefusalCase{"ZoneWithLeapSeconds", kUtc, "2038-01-19T03:14:07", "right/UTC",
        "--zone: unknown time zone 'right/UTC'"},
    RefusalCase{"QtOffsetNameAsZone", kUtc, "2038-01-19T03:14:07", "UTC+03:00",
        "--zone: unknown time zone 'UTC+03:00'"},
    RefusalCase{"UnknownSystemZone", "Nowhere/Place", "2038-01-19T03:14:07", nullptr,
        "the system time zone (TZ=Nowhere/Place) is unknown: give an offset or --zone"},
    RefusalCase{"ZoneWithAmount", kUtc, "+90d", "Europe/Berlin",
        "--zone goes with a date and time only; an amount counts from the present"},
    RefusalCase{"ZoneWithTenKey", kUtc, "10261985", "Europe/Berlin",
        "--zone goes with a date and time only; the ten-key form is read in the system time "
        "zone"},

    // Beyond the clock's reach.
    RefusalCase{"BeforeTheEpoch", kUtc, "1969-12-31T23:59:59Z", nullptr,
        "WHEN '1969-12-31T23:59:59Z' is out of the clock's reach: it can be set after "
        "1970-01-01T00:00:00Z and before 2200-01-01T00:00:00Z"},
    RefusalCase{"TheEpochItself", kUtc, "1970-01-01T00:00:00Z", nullptr,
        "WHEN '1970-01-01T00:00:00Z' is out of the clock's reach: it can be set after "
        "1970-01-01T00:00:00Z and before 2200-01-01T00:00:00Z"},
    RefusalCase{"LocalEpochInNewYork", kNewYork, "1969-12-31T19:00:00", nullptr,
        "WHEN '1969-12-31T19:00:00' is out of the clock's reach: it can be set after "
        "1970-01-01T00:00:00Z and before 2200-01-01T00:00:00Z"},
    RefusalCase{"Year2200", kUtc, "2200-01-01T00:00:00Z", nullptr,
        "WHEN '2200-01-01T00:00:00Z' is out of the clock's reach: it can be set after "
        "1970-01-01T00:00:00Z and before 2200-01-01T00:00:00Z"},
    RefusalCase{"Year2200ByOffset", kUtc, "2199-12-31T20:00:00-04:00", nullptr,
        "WHEN '2199-12-31T20:00:00-04:00' is out of the clock's reach: it can be set after "
        "1970-01-01T00:00:00Z and before 2200-01-01T00:00:00Z"},

    // Amounts.
    RefusalCase{"AmountWithoutSign", kUtc, "90d", nullptr,
        "invalid WHEN '90d': an amount needs a sign: +90d or -90d"},
    RefusalCase{"AmountUnitTwice", kUtc, "+1h1h", nullptr,
        "invalid WHEN '+1h1h': give each unit once, largest first (w d h m s ms)"},
    RefusalCase{"AmountSmallerUnitFirst", kUtc, "+30m1h", nullptr,
        "invalid WHEN '+30m1h': give each unit once, largest first (w d h m s ms)"},
    RefusalCase{"AmountSecondsAfterMilliseconds", kUtc, "+1ms1s", nullptr,
        "invalid WHEN '+1ms1s': give each unit once, largest first (w d h m s ms)"},
    RefusalCase{"AmountUnknownUnit", kUtc, "+3y", nullptr,
        "invalid WHEN '+3y': 'y' is not a unit (w d h m s ms)"},
    RefusalCase{"AmountUpperCaseUnit", kUtc, "+1H", nullptr,
        "invalid WHEN '+1H': 'H' is not a unit (w d h m s ms)"},
    RefusalCase{"AmountDecimal", kUtc, "+1.5h", nullptr,
        "invalid WHEN '+1.5h': '.' is not a unit (w d h m s ms)"},
    RefusalCase{"AmountWithoutUnit", kUtc, "+90", nullptr,
        "invalid WHEN '+90': give a unit after each number, such as +90d (units: w d h m s ms)"},
    RefusalCase{"AmountTrailingNumber", kUtc, "+1h30", nullptr,
        "invalid WHEN '+1h30': give a unit after each number, such as +90d (units: w d h m s ms)"},
    RefusalCase{"AmountBeyondReach", kUtc, "+84006d", nullptr,
        "WHEN '+84006d' goes further than the clock reaches (1970 to 2199)"},
    RefusalCase{"AmountBackBeyondReach", kUtc, "-84006d", nullptr,
        "WHEN '-84006d' goes further than the clock reaches (1970 to 2199)"},
    RefusalCase{"AmountOverflowsProduct", kUtc, "+9223372036854775w", nullptr,
        "WHEN '+9223372036854775w' goes further than the clock reaches (1970 to 2199)"},
    RefusalCase{"AmountOverflowsNumber", kUtc, "+99999999999999999999ms", nullptr,
        "WHEN '+99999999999999999999ms' goes further than the clock reaches (1970 to 2199)"},
    RefusalCase{"AmountOverflowsSum", kUtc, "+15250w9223372036854775ms", nullptr,
        "WHEN '+15250w9223372036854775ms' goes further than the clock reaches (1970 to 2199)"},

    // The ten-key form, field by field as the pad checks it.
    RefusalCase{"TenKeyMonth13", kUtc, "13", nullptr,
        "invalid WHEN '13': the month is 13, not 01-12"},
    RefusalCase{"TenKeyMonth00", kUtc, "0012", nullptr,
        "invalid WHEN '0012': the month is 00, not 01-12"},
    RefusalCase{"TenKeyDay32", kUtc, "1232", nullptr,
        "invalid WHEN '1232': the day is 32, not 01-31"},
    RefusalCase{"TenKeyYear1979", kUtc, "12311979", nullptr,
        "invalid WHEN '12311979': the year is 1979, not 1980-2099"},
    RefusalCase{"TenKeyYear2100", kUtc, "01012100", nullptr,
        "invalid WHEN '01012100': the year is 2100, not 1980-2099"},
    RefusalCase{"TenKeyHour24", kUtc, "1231198524", nullptr,
        "invalid WHEN '1231198524': the hour is 24, not 00-23"},
    RefusalCase{"TenKeyMinute60", kUtc, "123119852360", nullptr,
        "invalid WHEN '123119852360': the minute is 60, not 00-59"},
    RefusalCase{"TenKeySecond60", kUtc, "12311985235960", nullptr,
        "invalid WHEN '12311985235960': the second is 60, not 00-59"},
    RefusalCase{"TenKeyFieldBeforeLength", kUtc, "133", nullptr,
        "invalid WHEN '133': the month is 13, not 01-12"},
    RefusalCase{"TenKeyOneDigit", kUtc, "1", nullptr,
        "invalid WHEN '1': the ten-key form MMDDYYYYhhmmss stops after a whole field: 2, 4, 8, "
        "10, 12 or 14 digits"},
    RefusalCase{"TenKeyHalfYear", kUtc, "122519", nullptr,
        "invalid WHEN '122519': the ten-key form MMDDYYYYhhmmss stops after a whole field: 2, 4, "
        "8, 10, 12 or 14 digits"},
    RefusalCase{"TenKeyFifteenDigits", kUtc, "102619850121000", nullptr,
        "invalid WHEN '102619850121000': the ten-key form has at most 14 digits"},

    // Nothing it could be.
    RefusalCase{"Empty", kUtc, "", nullptr,
        "invalid WHEN '': give a date and time (2038-01-19T03:14:07Z), an amount (+90d) or the "
        "ten-key form (MMDDYYYYhhmmss)"},
    RefusalCase{"Word", kUtc, "tomorrow", nullptr,
        "invalid WHEN 'tomorrow': give a date and time (2038-01-19T03:14:07Z), an amount (+90d) "
        "or the ten-key form (MMDDYYYYhhmmss)"},
    RefusalCase{"SignAlone", kUtc, "+", nullptr,
        "invalid WHEN '+': give a date and time (2038-01-19T03:14:07Z), an amount (+90d) or the "
        "ten-key form (MMDDYYYYhhmmss)"},
    RefusalCase{"OtherDigits", kUtc, "\xd9\xa1\xd9\xa2", nullptr,
        "invalid WHEN '\xd9\xa1\xd9\xa2': give a date and time (2038-01-19T03:14:07Z), an amount "
        "(+90d) or the ten-key form (MMDDYYYYhhmmss)"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace velmora
