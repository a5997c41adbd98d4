// The LED rows in words: a whole time with its weekday, the destination as
// far as it is keyed, and which rows a listener hears of after a tick or a
// click: the destination at every key, the present and the real time at a
// slip, at Back and when their minute changes, never every second.

#include "core/spoken_rows.h"
#include "tests/support/case_name.h"
#include "tests/support/world.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

using test::PrintTo;

struct TimeCase {
    const char* name;
    DateFields shown;
    const char* words;
};

// clang-format off
const TimeCase kTimes[] = {
    {"SaturdayInOctober", {1985, 10, 26, 1, 21, 0}, "Saturday 26 October 1985, 01:21:00"},
    {"LeapDayLastSecond", {2024, 2, 29, 23, 59, 59}, "Thursday 29 February 2024, 23:59:59"},
    {"FirstDayOf2000", {2000, 1, 1, 0, 0, 0}, "Saturday 1 January 2000, 00:00:00"},
    {"DayZeroOfTheDateValues", {1899, 12, 30, 12, 0, 0}, "Saturday 30 December 1899, 12:00:00"},
    {"ThirtyTwoBitEnd", {2038, 1, 19, 3, 14, 7}, "Tuesday 19 January 2038, 03:14:07"},
    {"SundayBeforeAMonday", {2026, 12, 20, 9, 5, 0}, "Sunday 20 December 2026, 09:05:00"},
    // Keyed and slipped to as it was keyed: no weekday for a day that is not.
    {"DayTheMonthLacks", {2001, 2, 31, 10, 20, 30}, "31 February 2001, 10:20:30"},
    {"Blank", NoTime, ""},
};
// clang-format on

class SpokenTimeTest : public ::testing::TestWithParam<TimeCase> { };

TEST_P(SpokenTimeTest, SaysWeekdayDayMonthYearAndTime)
{
    EXPECT_EQ(SpokenTime(GetParam().shown), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(Times, SpokenTimeTest, ::testing::ValuesIn(kTimes),
    [](const auto& info) { return std::string(info.param.name); });

struct EntryCase {
    const char* name;
    const char* digits;  // keyed on the pad, month first
    const char* words;
};

// clang-format off
const EntryCase kEntries[] = {
    {"Nothing", "", "blank"},
    {"FirstMonthDigit", "1", "1\u2026"},
    {"Month", "10", "October"},
    {"FirstDayDigit", "102", "October, 2\u2026"},
    {"Day", "1026", "October, 26"},
    {"DayWithALeadingZero", "0704", "July, 4"},
    {"OneYearDigit", "10261", "October, 26, 1\u2026"},
    {"TwoYearDigits", "102619", "October, 26, 19\u2026"},
    {"ThreeYearDigits", "1026198", "October, 26, 198\u2026"},
    {"Year", "10261985", "October, 26, 1985"},
    {"FirstHourDigit", "102619850", "October, 26, 1985, 0\u2026"},
    {"Hour", "1026198501", "October, 26, 1985, 01"},
    {"FirstMinuteDigit", "10261985012", "October, 26, 1985, 01:2\u2026"},
    {"Minute", "102619850121", "October, 26, 1985, 01:21"},
    {"FirstSecondDigit", "1026198501210", "October, 26, 1985, 01:21:0\u2026"},
    {"WholeEntryAsATime", "10261985012100", "Saturday 26 October 1985, 01:21:00"},
    // A day out of range resets the entry, with the error cue.
    {"RefusedDay", "0235", "blank"},
    {"RefusedDayThenAgain", "02351", "1\u2026"},
};
// clang-format on

class SpokenEntryTest : public ::testing::TestWithParam<EntryCase> { };

TEST_P(SpokenEntryTest, SaysTheDestinationAsFarAsItIsKeyed)
{
    World world;
    SpokenRows spoken(world.refresh, world.entry, world.line);
    world.keys(GetParam().digits);
    EXPECT_EQ(spoken.Words(1), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(Entries, SpokenEntryTest, ::testing::ValuesIn(kEntries),
    [](const auto& info) { return std::string(info.param.name); });

class SpokenRowsTest : public ::testing::Test {
protected:
    // Ticks as the window does, ten a second, counting what is announced.
    void runFor(double seconds)
    {
        for (int tick = 0; tick < static_cast<int>(seconds * 10); ++tick) {
            world.clock.advanceSeconds(0.1);
            world.refresh.Tick();
            const SpokenRows::Rows changed = spoken.Changed(true);
            for (int led = 0; led < 3; ++led)
                heard[led] += changed[led];
        }
    }
    void clearHeard() { heard = {0, 0, 0}; }

    World world{JoinDateTime(2026, 12, 16, 12, 0, 0)};
    SpokenRows spoken{world.refresh, world.entry, world.line};
    std::array<int, 3> heard{};
};

TEST_F(SpokenRowsTest, PresentAndRealTimeAreNewsOnceAMinuteNotEverySecond)
{
    runFor(0.1);  // the first tick lights the rows
    EXPECT_EQ(spoken.Words(0), "Wednesday 16 December 2026, 12:00:00");
    EXPECT_EQ(spoken.Words(2), spoken.Words(0));
    clearHeard();

    runFor(59.5);
    EXPECT_EQ(heard, (std::array<int, 3>{0, 0, 0})) << "the seconds were announced";
    runFor(600);
    EXPECT_EQ(heard[0], 10);
    EXPECT_EQ(heard[2], 10);
    EXPECT_EQ(heard[1], 0);
    EXPECT_EQ(spoken.Words(0), "Wednesday 16 December 2026, 12:10:59");
}

TEST_F(SpokenRowsTest, EveryKeyIsNewsAtOnceAndOnlyOnce)
{
    runFor(0.1);
    for (const char digit : std::string("1026198501")) {
        world.keys(std::string(1, digit));
        EXPECT_EQ(spoken.Changed(false), (SpokenRows::Rows{false, true, false})) << digit;
        EXPECT_EQ(spoken.Changed(false), (SpokenRows::Rows{false, false, false})) << digit;
    }
    EXPECT_EQ(spoken.Words(1), "October, 26, 1985, 01");

    // A digit that resets the entry is news too, and so is C.
    world.keys("9");
    EXPECT_TRUE(spoken.Changed(false)[1]);
    EXPECT_EQ(spoken.Words(1), "October, 26, 1985, 01:9\u2026");
    world.keys("9");
    EXPECT_TRUE(spoken.Changed(false)[1]);
    EXPECT_EQ(spoken.Words(1), "blank");
    world.keys("12");
    spoken.Changed(false);
    world.entry.ClearDest(false);
    EXPECT_TRUE(spoken.Changed(false)[1]);
}

// A slip in Demo mode and Back: the destination at the click, the present
// and the real time once the next tick has drawn them, even within a minute.
TEST_F(SpokenRowsTest, SlipAndBackAreNewsOnAllThreeRows)
{
    runFor(0.1);
    world.keys("1026198501");
    spoken.Changed(false);
    world.travel.TimeSlip();
    ASSERT_TRUE(world.travel.Slipped());
    EXPECT_EQ(spoken.Changed(false), (SpokenRows::Rows{false, true, false}));
    EXPECT_EQ(spoken.Words(1), "Saturday 26 October 1985, 01:00:00");
    clearHeard();
    runFor(0.1);
    EXPECT_EQ(heard, (std::array<int, 3>{1, 0, 1}));
    EXPECT_EQ(spoken.Words(0).substr(0, 33), "Saturday 26 October 1985, 01:00:0");
    EXPECT_EQ(spoken.Words(2).substr(0, 26), "Wednesday 16 December 2026");

    world.travel.GoBack();
    ASSERT_FALSE(world.travel.Slipped());
    EXPECT_EQ(spoken.Changed(false), (SpokenRows::Rows{false, true, false}));
    EXPECT_EQ(spoken.Words(1), "blank");
    clearHeard();
    runFor(0.1);
    EXPECT_EQ(heard, (std::array<int, 3>{1, 0, 1}));
    EXPECT_EQ(spoken.Words(0), spoken.Words(2));
}

}  // namespace
}  // namespace velmora
