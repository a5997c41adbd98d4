/*
 * Runs whole time slips and returns on a fake clock and checks the destination, the offset, the
 * clock settings, the controls and the status line. A test builds its own World, keys a
 * destination and calls TimeSlip, then often GoBack. In Demo mode the clock is left alone and the
 * offset alone makes the present; otherwise the clock is set to the destination and the offset
 * leads back to the real time. Refusals at either end must leave a state from which the user can
 * go on, and sync must come back as it was found.
 */
#include "core/errand_texts.h"
#include "tests/support/case_name.h"
#include "tests/support/env_guard.h"
#include "tests/support/world.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora {
namespace {

using test::PrintTo;

// One second in the unit of DateValue, so that it can be added to a date.
constexpr double kSecond = FakeClock::kSecond;

// The keyed fields and the moment they amount to are held apart, because a field may run over: 31
// April stays on the row but means 1 May, and hour 30 on 1 January means 06:00 on 2 January.
struct SlipCase {
    const char* name;
    const char* keys;
    bool demo;
    DateFields dest;  // DestTime after the time slip, as the row shows it
    DateValue destDate;
};

// The fake clock reads 16 December 2026, 12:00:00 throughout.
// clang-format off
const SlipCase kSlipCases[] = {
    {"MonthOnly", "04", false, {2026, 4, 16, 12, 0, 0}, JoinDateTime(2026, 4, 16, 12)},
    {"MonthOnlyDemo", "04", true, {2026, 4, 16, 12, 0, 0}, JoinDateTime(2026, 4, 16, 12)},
    {"AprilThirtyFirstIsMayFirst", "0431", false, {2026, 4, 31, 12, 0, 0}, JoinDateTime(2026, 5, 1, 12)},
    {"DayZeroIsLastDayOfMonthBefore", "030", false, {2026, 3, 0, 12, 0, 0}, JoinDateTime(2026, 2, 28, 12)},
    {"FullEntry", "07041996090500", false, {1996, 7, 4, 9, 5, 0}, JoinDateTime(1996, 7, 4, 9, 5, 0)},
    {"FutureDestination", "01012030", true, {2030, 1, 1, 12, 0, 0}, JoinDateTime(2030, 1, 1, 12)},
    {"HalfKeyedHourCarriesADay", "010120003", false, {2000, 1, 1, 30, 0, 0}, JoinDateTime(2000, 1, 2, 6)},
};
// clang-format on

class SlipTable : public ::testing::TestWithParam<SlipCase> { };

// Fields not keyed are taken from the present: "04" alone gives 16 April 2026, 12:00:00.
TEST_P(SlipTable, CompletesDestinationKeepsOffsetAndSetsClockOutOfDemoMode)
{
    const SlipCase& c = GetParam();
    World w;
    w.setDemo(c.demo);
    w.keys(c.keys);
    const std::int16_t keyStep = w.entry.KeyStep();
    const DateValue present = w.clock.reading();

    w.travel.TimeSlip();

    EXPECT_EQ(w.entry.DestTime(), c.dest);
    EXPECT_NEAR(w.travel.DestDate(), c.destDate, 1e-9);
    // Present minus destination: 244 days for a slip from 16 December to 16 April, and negative
    // for a destination in the future.
    EXPECT_NEAR(w.travel.TimeDiff(), present - c.destDate, 1e-9);
    // Completing the fields does not count as keying, so the step stays where the keys left it.
    EXPECT_EQ(w.entry.KeyStep(), keyStep);
    EXPECT_EQ(w.player.played.back(), "/opt/velmora/THUNDER.WAV");
    if (c.demo) {
        EXPECT_TRUE(w.clock.settings.empty());
        EXPECT_EQ(w.clock.authorizations, 0);
    } else {
        // Stops here if nothing was set, as the next line reads the first setting.
        ASSERT_EQ(w.clock.settings.size(), 1u);
        EXPECT_NEAR(w.clock.settings[0], c.destDate, 1e-9);
    }
    EXPECT_EQ(w.controls.mode(), Mode::Slipped);
    EXPECT_FALSE(w.controls.enabled(Control::cmdStart));
    EXPECT_FALSE(w.controls.enabled(Control::cmdCancel));
    EXPECT_FALSE(w.controls.enabled(Control::mnuF_TimeSlip));
    EXPECT_TRUE(w.controls.enabled(Control::cmdBack));
    // The choice of Demo mode is locked by the slip, since Back works differently in the two
    // modes.
    EXPECT_FALSE(w.controls.enabled(Control::mnuF_DemoMode));
    EXPECT_EQ(w.controls.status(), texts::kSlipped);

    // Both modes show the same picture: the present runs on from the destination.
    DateFields shownPresent, shownReal;
    w.clock.advanceSeconds(5);
    // In Demo mode the clock still holds the real time and the present is worked out from it;
    // otherwise the clock holds the present and the real time is worked out.
    w.travel.CalcTimes(shownPresent, shownReal, c.demo ? -1 : 0);
    DateFields expected;
    // Goes through the date value, so the present is a proper calendar date: for "0431" the row
    // keeps 31 April while the present reads 1 May, 12:00:05.
    SplitDate(c.destDate + 5 * kSecond, expected);
    EXPECT_EQ(shownPresent, expected);
    SplitDate(w.clock.trueNow(), expected);
    EXPECT_EQ(shownReal, expected);
}

INSTANTIATE_TEST_SUITE_P(TimeSlip, SlipTable, ::testing::ValuesIn(kSlipCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimeSlip, ReadsThePresentWhenTheThunderHasEnded)
{
    World w;
    w.setDemo(false);
    w.keys("04");
    // Set after the keys, because the cue for the accepted month would otherwise move the clock as
    // well.
    w.player.duringPlay = [&](const std::string&) { w.clock.advanceSeconds(3); };
    const DateValue afterCue = w.clock.reading() + 3 * kSecond;

    w.travel.TimeSlip();

    // The second was not keyed, so 3 shows that it was filled in from a reading taken after the
    // cue.
    EXPECT_EQ(w.entry.DestTime().Second, 3);
    EXPECT_NEAR(w.travel.TimeDiff(), afterCue - JoinDateTime(2026, 4, 16, 12, 0, 3), 1e-9);
}

class BackInBothModes : public ::testing::TestWithParam<bool> { };

TEST_P(BackInBothModes, SlipSlipAgainAndBackLandsOnTheRealTime)
{
    World w;
    w.setDemo(GetParam());
    w.clock.advanceSeconds(0.25);  // a clock reading between two whole seconds
    w.keys("04");
    w.travel.TimeSlip();
    w.clock.advanceSeconds(100);

    // An entry error and a new month make Start available again while slipped.
    w.keys("99");
    // The step was still 2 after the slip, so 99 went into the day and was refused. That reset the
    // entry, and 06 is a month again.
    w.keys("06");
    ASSERT_TRUE(w.controls.enabled(Control::cmdStart));
    w.travel.TimeSlip();
    // The present keeps the real time's quarter second: the offset is whole seconds.
    EXPECT_NEAR(
        w.travel.TimeDiff(), w.clock.trueNow() - 0.25 * kSecond - w.travel.DestDate(), 1e-9);
    w.clock.advanceSeconds(100);

    // Out of Demo mode this makes the third setting of the clock, after those of the two slips.
    w.travel.GoBack();

    EXPECT_EQ(w.travel.TimeDiff(), 0.0);
    EXPECT_EQ(w.controls.mode(), Mode::Idle);
    EXPECT_EQ(w.entry.DestTime(), NoTime);
    EXPECT_EQ(w.controls.status(), texts::kBack);
    EXPECT_EQ(w.player.played.back(), "/opt/velmora/CHM.WAV");
    if (GetParam()) {
        EXPECT_TRUE(w.clock.settings.empty());
        EXPECT_EQ(w.clock.clockUtc(), w.clock.trueUtc());
        return;
    }
    // Back sets the clock to the real time exactly, its fraction of a second included.
    EXPECT_EQ(w.clock.settings.size(), 3u);
    EXPECT_EQ(w.clock.clockUtc(), w.clock.trueUtc());
}

INSTANTIATE_TEST_SUITE_P(TimeSlip, BackInBothModes, ::testing::Bool(),
    [](const auto& info) { return info.param ? "Demo" : "Normal"; });

TEST(TimeSlip, BackInDemoModeNeitherReadsNorSetsTheClock)
{
    World w;
    // Demo mode is not set here, as it is on from the start.
    w.keys("04");
    w.travel.TimeSlip();
    // The slip may read the clock, so the count is taken after it and covers Back alone.
    const int reads = w.clock.reads;
    w.travel.GoBack();
    EXPECT_EQ(w.clock.reads, reads);
    EXPECT_TRUE(w.clock.settings.empty());
}

struct RefusalCase {
    const char* name;
    bool refuseAuthorize;
    bool refuseSet;
    // "01011" is 1 January with one digit of the year, which stands as the year 1000.
    const char* keys;
    // 0 shows that the refusal came before any question to the user, 1 that authorization was
    // asked for once.
    int expectedAuthorizations;
};

// clang-format off
const RefusalCase kRefusals[] = {
    {"AuthorizationRefused", true, false, "0431", 1},
    {"SettingRefused", false, true, "0431", 1},
    {"YearTheClockCannotTakeIsRefusedBeforeAsking", false, false, "01011", 0},
};
// clang-format on

class Refusal : public ::testing::TestWithParam<RefusalCase> { };

TEST_P(Refusal, LeavesClockSyncAndStateAsTheyWereAndSaysSo)
{
    const RefusalCase& c = GetParam();
    World w;
    w.setDemo(false);
    // Sync is on, so a refused slip that left it off would be noticed.
    w.clock.syncOn = true;
    if (c.refuseAuthorize)
        w.clock.refuseAuthorize = "not authorized";
    if (c.refuseSet)
        w.clock.refuseSet = "the time service is not running";
    w.keys(c.keys);
    // "0431" leaves the year and the time unset. A refused slip must not leave them filled in from
    // the present.
    const DateFields keyed = w.entry.DestTime();
    const std::int16_t keyStep = w.entry.KeyStep();

    w.travel.TimeSlip();

    EXPECT_TRUE(w.clock.settings.empty());
    EXPECT_TRUE(w.clock.syncOn);
    EXPECT_EQ(w.clock.authorizations, c.expectedAuthorizations);
    EXPECT_EQ(w.travel.TimeDiff(), 0.0);
    // Start is still available, so the slip can be tried again without keying anew.
    EXPECT_EQ(w.controls.mode(), Mode::Ready);
    EXPECT_EQ(w.entry.DestTime(), keyed);
    EXPECT_EQ(w.entry.KeyStep(), keyStep);
    // The wording is left open: the status must be neither that of a slip nor the initial one.
    EXPECT_NE(w.controls.status(), texts::kSlipped);
    EXPECT_NE(w.controls.status(), WindowControls::kInitialStatus);
}

INSTANTIATE_TEST_SUITE_P(TimeSlip, Refusal, ::testing::ValuesIn(kRefusals),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimeSlip, RefusedBackKeepsBackAvailableThenSucceedsAndRestoresSync)
{
    World w;
    w.setDemo(false);
    w.clock.syncOn = true;
    w.keys("04");
    w.travel.TimeSlip();
    EXPECT_FALSE(w.clock.syncOn);
    const DateValue offset = w.travel.TimeDiff();

    w.clock.refuseSet = "the time service is not running";
    w.travel.GoBack();
    EXPECT_EQ(w.controls.mode(), Mode::Slipped);
    // The offset is the way back to the real time, so a refused Back must keep it for the next
    // try.
    EXPECT_EQ(w.travel.TimeDiff(), offset);
    EXPECT_NE(w.controls.status().find("not running"), std::string::npos);
    EXPECT_FALSE(w.clock.syncOn);

    w.clock.refuseSet.reset();
    w.travel.GoBack();
    EXPECT_EQ(w.controls.mode(), Mode::Idle);
    EXPECT_TRUE(w.clock.syncOn);
    EXPECT_EQ(w.clock.clockUtc(), w.clock.trueUtc());
}

TEST(TimeSlip, ADestinationInASkippedHourKeepsTheWayBack)
{
    // Declared before the World, so the guard outlives it.
    test::TzGuard zone("Europe/Berlin");  // 29 March 2026 skips 02:00 to 03:00
    World w;
    w.setDemo(false);
    w.keys("032920260230");
    w.travel.TimeSlip();

    EXPECT_EQ(w.entry.DestTime(), (DateFields{2026, 3, 29, 2, 30, 0}));  // shown as keyed
    EXPECT_NEAR(
        w.clock.reading(), JoinDateTime(2026, 3, 29, 3, 30), 1e-9);  // where the clock lands
    DateFields present, real;
    // The offset must be measured from 03:30, where the clock landed. Measured from the keyed
    // 02:30 it would make the real time 13:00 instead of 12:00.
    w.travel.CalcTimes(present, real, 0);
    EXPECT_EQ(present, (DateFields{2026, 3, 29, 3, 30, 0}));
    EXPECT_EQ(real, (DateFields{2026, 12, 16, 12, 0, 0}));

    w.clock.advanceSeconds(60);
    w.travel.GoBack();
    EXPECT_EQ(w.clock.clockUtc(), w.clock.trueUtc());
}

TEST(TimeSlip, BackWhoseSyncStaysOffSucceedsAndSaysSo)
{
    World w;
    w.setDemo(false);
    w.clock.syncOn = true;
    w.clock.refuseSyncOn = "Time synchronisation is still off: switch it on in the settings.";
    w.keys("04");
    w.travel.TimeSlip();
    w.travel.GoBack();
    EXPECT_EQ(w.controls.mode(), Mode::Idle);
    EXPECT_EQ(w.clock.clockUtc(), w.clock.trueUtc());
    // Back itself has succeeded, so its own text comes first and the note about sync follows on a
    // second line.
    EXPECT_EQ(w.controls.status(), std::string(texts::kBack) + "\r\n" + *w.clock.refuseSyncOn);
}

// Back restores the sync state that the slip found; it does not switch sync on regardless.
TEST(TimeSlip, SyncThatWasOffStaysOff)
{
    World w;
    w.setDemo(false);
    w.keys("04");
    w.travel.TimeSlip();
    w.travel.GoBack();
    EXPECT_FALSE(w.clock.syncOn);
}

}  // namespace
}  // namespace velmora
