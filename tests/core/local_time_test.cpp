#include "core/local_time.h"

#include "tests/support/case_name.h"
#include "tests/support/env_guard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace velmora {
namespace {

using test::PrintTo;

using test::TzGuard;

// A local date value from its day number and time of day.
DateValue At(double day, int hour, int minute, double second)
{
    return day + (hour * 3600 + minute * 60 + second) / 86400.0;
}

UtcMicros Utc(std::int64_t seconds, std::int64_t micros = 0)
{
    return seconds * 1'000'000 + micros;
}

// Day numbers of the dates used below.
constexpr double k19691231 = 25568, k19700101 = 25569, k19700102 = 25570;
constexpr double k20240115 = 45306, k20240331 = 45382, k20240701 = 45474, k20241027 = 45592;
constexpr double k21991231 = 109574, k22000101 = 109575, k10000101 = -328716;

constexpr double kMicroDay = 1.0 / 86'400'000'000.0;

struct Conversion {
    const char* name;
    const char* zone;
    DateValue local;
    UtcMicros instant;
    DateValue readsBackAs;  // the local value of the instant
};

// clang-format off
const Conversion kConversions[] = {
    {"UtcSummerNoon", "UTC", At(k20240701, 12, 0, 0.25), Utc(1719835200, 250000),
        At(k20240701, 12, 0, 0.25)},
    {"UtcEpochHalfSecond", "UTC", At(k19700101, 0, 0, 0.5), Utc(0, 500000),
        At(k19700101, 0, 0, 0.5)},
    {"BerlinSummer", "Europe/Berlin", At(k20240701, 12, 0, 0.25), Utc(1719828000, 250000),
        At(k20240701, 12, 0, 0.25)},
    {"BerlinWinter", "Europe/Berlin", At(k20240115, 8, 30, 0), Utc(1705303800),
        At(k20240115, 8, 30, 0)},
    // 02:30 on 27 October happens twice; the earlier one, still summer time.
    {"BerlinFoldTakesEarlier", "Europe/Berlin", At(k20241027, 2, 30, 0.75), Utc(1729989000, 750000),
        At(k20241027, 2, 30, 0.75)},
    // 02:30 on 31 March never happens; read as standard time it is 03:30.
    {"BerlinGapLandsAfter", "Europe/Berlin", At(k20240331, 2, 30, 0), Utc(1711848600),
        At(k20240331, 3, 30, 0)},
};
// clang-format on

class LocalTimeConversion : public testing::TestWithParam<Conversion> { };

TEST_P(LocalTimeConversion, ToUtcAndBack)
{
    const Conversion& c = GetParam();
    TzGuard zone(c.zone);
    EXPECT_EQ(UtcFromLocal(c.local), c.instant);
    EXPECT_NEAR(LocalFromUtc(c.instant), c.readsBackAs, kMicroDay);
    EXPECT_NEAR(ShownAfterSetting(c.local), c.readsBackAs, kMicroDay);
}

INSTANTIATE_TEST_SUITE_P(Clock, LocalTimeConversion, testing::ValuesIn(kConversions),
    [](const auto& info) { return std::string(info.param.name); });

// glibc's mktime guesses the daylight-saving flag from its previous call;
// the fold must come out the same whatever was converted before.
TEST(LocalTime, FoldDoesNotDependOnThePreviousConversion)
{
    TzGuard zone("Europe/Berlin");
    const DateValue fold = At(k20241027, 2, 30, 0);
    UtcFromLocal(At(k20240115, 12, 0, 0));
    const auto afterWinter = UtcFromLocal(fold);
    UtcFromLocal(At(k20240701, 12, 0, 0));
    const auto afterSummer = UtcFromLocal(fold);
    EXPECT_EQ(afterWinter, Utc(1729989000));
    EXPECT_EQ(afterSummer, Utc(1729989000));
}

class LocalTimeInZone : public testing::TestWithParam<const char*> { };

// Every instant of a year, at odd microseconds, comes back to itself: the
// day and microsecond arithmetic holds away from the fold's second hour.
TEST_P(LocalTimeInZone, InstantsRoundTripToTheMicrosecond)
{
    TzGuard zone(GetParam());
    for (std::int64_t instant = Utc(1704067200, 123457); instant < Utc(1735689600);
         instant += Utc(86400 + 3601, 333331)) {
        const DateValue local = LocalFromUtc(instant);
        const auto back = UtcFromLocal(local);
        ASSERT_TRUE(back.has_value());
        const bool inRepeatedHour = *back != instant && instant - *back == Utc(3600);
        if (!inRepeatedHour) {
            EXPECT_EQ(*back, instant) << "at " << local;
        }
    }
}

TEST_P(LocalTimeInZone, SettableRange)
{
    TzGuard zone(GetParam());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(IsSettableLocal(At(k19691231, 12, 0, 0)));
    EXPECT_TRUE(IsSettableLocal(At(k19700102, 0, 0, 0)));
    EXPECT_TRUE(IsSettableLocal(At(k21991231, 12, 0, 0)));
    EXPECT_FALSE(IsSettableLocal(At(k22000101, 12, 0, 0)));
    EXPECT_FALSE(IsSettableLocal(At(k10000101, 12, 0, 0)));  // a half-keyed year
    EXPECT_FALSE(IsSettableLocal(nan));
    EXPECT_FALSE(IsSettableLocal(1e300));
    EXPECT_FALSE(IsSettableLocal(-1e300));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Clock, LocalTimeInZone, testing::Values("UTC", "Europe/Berlin"),
    [](const auto& info) { return std::string(info.param) == "UTC" ? "Utc" : "Berlin"; });
// clang-format on

// The first half hour of 1970 in Berlin is still 1969 in UTC.
TEST(LocalTime, RangeStartsAtTheEpochInUtc)
{
    const DateValue halfPastMidnight = At(k19700101, 0, 30, 0);
    {
        TzGuard zone("UTC");
        EXPECT_TRUE(IsSettableLocal(halfPastMidnight));
    }
    TzGuard zone("Europe/Berlin");
    EXPECT_FALSE(IsSettableLocal(halfPastMidnight));
    EXPECT_TRUE(IsSettableLocal(At(k19700101, 1, 30, 0)));
}

}  // namespace
}  // namespace velmora
