// The real time, kept exactly: one table of what can happen to the clock
// and to the time zone while a time slip is in force, each case run in
// normal mode and in Demo mode, with Back at once or after a second time
// slip. Each asserts what the REAL TIME row shows at a given moment (the
// fields spelt out, in the zone then in force) and where Back lands: on the
// real time within a millisecond out of Demo mode, nowhere in Demo mode.
// The fake clock keeps the true time apart from its reading and runs the
// time since boot with the true time, suspend included.

#include "tests/support/case_name.h"
#include "tests/support/env_guard.h"
#include "tests/support/recovery_fakes.h"
#include "tests/support/world.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>

namespace velmora {
namespace {

using test::PrintTo;

constexpr std::int64_t kMillisecondUs = 1'000;

// A recorder whose disk takes its time: each write lets the true time pass.
class SlowRecorder : public FileRecoveryRecorder {
public:
    SlowRecorder(std::filesystem::path file, FakeClock& clock, double seconds)
        : FileRecoveryRecorder(std::move(file), clock)
        , clock_(clock)
        , seconds_(seconds)
    {
    }

    Result write(const RecoveryRecord& record) const override
    {
        clock_.advanceSeconds(seconds_);
        return FileRecoveryRecorder::write(record);
    }

private:
    FakeClock& clock_;
    double seconds_;
};

struct RealTimeCase {
    const char* name;
    const char* zone;  // in force from the start
    DateFields start;  // the true local time, plus 0.3 s
    const char* keys;  // the destination
    std::function<void(FakeClock&)> during;  // what happens while slipped
    const char* zoneLater;  // the zone changed to after the time slip, if any
    double recordWriteSeconds;  // how long each write of the record takes
    double checkAt;  // seconds of true time after the start
    DateFields real;  // what REAL TIME shows then
    std::optional<DateFields> present;  // and PRESENT TIME, where the case is about it
};

const auto kNothing = [](FakeClock&) {};

// clang-format off
const RealTimeCase kCases[] = {
    {"PutRightByOthers", "UTC", {2026, 12, 16, 12, 0, 0}, "07041996090500",
        [](FakeClock& c) {
            c.advanceSeconds(60);
            c.putRightByOthers();  // network time, the desktop's settings, another program
        },
        nullptr, 0, 65, {2026, 12, 16, 12, 1, 5}, std::nullopt},
    {"SteppedFiveMinutesByOthers", "UTC", {2026, 12, 16, 12, 0, 0}, "07041996090500",
        [](FakeClock& c) {
            c.advanceSeconds(60);
            c.stepByOthers(300);
        },
        nullptr, 0, 65, {2026, 12, 16, 12, 1, 5}, std::nullopt},
    {"BerlinFallsBackOnTheRealLine", "Europe/Berlin", {2026, 10, 25, 2, 30, 0}, "01011990", kNothing,
        nullptr, 0, 3600, {2026, 10, 25, 2, 30, 0}, DateFields{1990, 1, 1, 3, 30, 0}},
    {"NewYorkSpringsForwardOnTheRealLine", "America/New_York", {2026, 3, 8, 1, 30, 0}, "07041990",
        kNothing, nullptr, 0, 3600, {2026, 3, 8, 3, 30, 0}, DateFields{1990, 7, 4, 2, 30, 0}},
    {"LordHoweFallsBackHalfAnHourOnTheRealLine", "Australia/Lord_Howe", {2026, 4, 5, 1, 45, 0},
        "07041990", kNothing, nullptr, 0, 1800, {2026, 4, 5, 1, 45, 0}, DateFields{1990, 7, 4, 2, 15, 0}},
    {"NewYorkSpringsForwardOnTheSlippedLine", "America/New_York", {2026, 12, 16, 12, 0, 0},
        "03102024015930", kNothing, nullptr, 0, 60, {2026, 12, 16, 12, 1, 0},
        DateFields{2024, 3, 10, 3, 0, 30}},
    {"BerlinFallsBackOnTheSlippedLine", "Europe/Berlin", {2026, 12, 16, 12, 0, 0}, "10272024025930",
        kNothing, nullptr, 0, 60, {2026, 12, 16, 12, 1, 0}, DateFields{2024, 10, 27, 2, 0, 30}},
    {"ZoneChangedFromUtcToBerlin", "UTC", {2026, 12, 16, 12, 0, 0}, "07041996090500", kNothing,
        "Europe/Berlin", 0, 60, {2026, 12, 16, 13, 1, 0}, std::nullopt},
    {"ZoneChangedFromNewYorkToPhoenix", "America/New_York", {2026, 7, 1, 12, 0, 0}, "07041996090500",
        kNothing, "America/Phoenix", 0, 60, {2026, 7, 1, 9, 1, 0}, std::nullopt},
    {"SlowRecordWrite", "UTC", {2026, 12, 16, 12, 0, 0}, "07041996090500", kNothing, nullptr, 3, 65,
        {2026, 12, 16, 12, 1, 5}, std::nullopt},
    {"SuspendedEightHours", "Europe/Berlin", {2026, 12, 16, 12, 0, 0}, "07041996090500",
        [](FakeClock& c) { c.advanceSeconds(8 * 3600); },  // no tick while the machine sleeps
        nullptr, 0, 8 * 3600 + 5, {2026, 12, 16, 20, 0, 5}, DateFields{1996, 7, 4, 17, 5, 5}},
};
// clang-format on

using Param = std::tuple<RealTimeCase, bool /* demo */, bool /* second slip */>;

class RealTimeKept : public testing::TestWithParam<Param> { };

TEST_P(RealTimeKept, RealTimeRowAndBackFollowTheRealTime)
{
    const auto& [c, demo, secondSlip] = GetParam();
    test::TzGuard zone(c.zone);
    std::optional<test::TzGuard> laterZone;
    test::StateDirGuard state;
    const DateFields& s = c.start;
    World w(JoinDateTime(s.Year, s.Month, s.Day, s.Hour, s.Minute, s.Second)
        + 0.3 * FakeClock::kSecond);
    SlowRecorder recorder(state.recordFile(), w.clock, c.recordWriteSeconds);
    w.errands.setRecorder(&recorder);
    w.setDemo(demo);
    w.clock.syncOn = true;
    const UtcMicros startUtc = w.clock.trueUtc();

    w.keys(c.keys);
    w.travel.TimeSlip();
    ASSERT_EQ(w.controls.mode(), Mode::Slipped) << w.controls.status();
    w.refresh.Tick();
    c.during(w.clock);
    const std::int64_t othersMoved
        = w.clock.clockUtc() - w.clock.trueUtc() - (demo ? 0 : w.travel.SlipOffsetUs());
    if (c.zoneLater)
        laterZone.emplace(c.zoneLater);
    ASSERT_LE(w.clock.trueUtc() - startUtc, std::llround(c.checkAt * 1e6))
        << "the case's moment has passed";
    w.clock.advanceMicros(std::llround(c.checkAt * 1e6) - (w.clock.trueUtc() - startUtc));
    w.refresh.Tick();
    EXPECT_EQ(w.travel.RealTime(), c.real);
    // PRESENT TIME: the clock out of Demo mode, the slipped line in it.
    FollowSystemZone();
    EXPECT_EQ(w.travel.PresentTime(),
        LocalOf(demo ? w.clock.trueUtc() + w.travel.SlipOffsetUs() : w.clock.clockUtc()).shown);
    if (c.present && othersMoved == 0 && c.recordWriteSeconds == 0) {
        EXPECT_EQ(w.travel.PresentTime(), *c.present);
    }

    if (secondSlip) {
        w.entry.ClearDest(false);  // the entry begun again, as after an entry error
        w.keys("05");
        ASSERT_TRUE(w.controls.enabled(Control::cmdStart));
        w.travel.TimeSlip();
        ASSERT_EQ(w.controls.mode(), Mode::Slipped) << w.controls.status();
        EXPECT_EQ(w.entry.DestTime().Month, 5);
        w.clock.advanceSeconds(10.25);
        w.refresh.Tick();
        FollowSystemZone();
        EXPECT_EQ(w.travel.RealTime(), LocalOf(w.clock.trueUtc()).shown);
        EXPECT_EQ(w.travel.SlipOffsetUs() % 1'000'000, 0) << "the rows tick apart";
    }

    w.clock.advanceSeconds(7.5);
    w.travel.GoBack();
    ASSERT_EQ(w.controls.mode(), Mode::Idle) << w.controls.status();
    EXPECT_FALSE(recorder.exists());
    if (demo) {
        EXPECT_TRUE(w.clock.settings.empty());
        EXPECT_EQ(w.clock.clockUtc() - w.clock.trueUtc(), othersMoved)
            << "Demo mode moved the clock";
    } else {
        EXPECT_EQ(w.clock.settings.size(), secondSlip ? 3u : 2u);
        EXPECT_LE(std::llabs(w.clock.clockUtc() - w.clock.trueUtc()), kMillisecondUs)
            << "Back landed " << (w.clock.clockUtc() - w.clock.trueUtc()) / 1e6
            << " s from the real time";
        EXPECT_TRUE(w.clock.syncOn);
    }
    // After Back both rows show the clock again.
    w.refresh.Tick();
    FollowSystemZone();
    EXPECT_EQ(w.travel.RealTime(), LocalOf(w.clock.clockUtc()).shown);
    EXPECT_EQ(w.travel.PresentTime(), w.travel.RealTime());
    EXPECT_EQ(w.travel.TimeDiff(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RealTimeKept,
    testing::Combine(testing::ValuesIn(kCases), testing::Bool(), testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name)
            + (std::get<1>(info.param) ? "_Demo" : "_Normal")
            + (std::get<2>(info.param) ? "_SecondSlip" : "");
    });

// Authorization that takes its time, at the time slip and at Back: the
// clock still lands on the real time, and the time slip keeps the
// destination's offset from the moment the present was read.
TEST(RealTimeKept, SlowAuthorizationLosesNothing)
{
    World w(JoinDateTime(2026, 12, 16, 12, 0, 0) + 0.3 * FakeClock::kSecond);
    w.setDemo(false);
    w.clock.secondsBeforeMove = 4;
    w.keys("07041996090500");
    w.travel.TimeSlip();
    ASSERT_EQ(w.controls.mode(), Mode::Slipped);
    EXPECT_EQ(w.clock.clockUtc() - w.clock.trueUtc(), w.travel.SlipOffsetUs());
    w.clock.advanceSeconds(30);
    w.clock.secondsToAuthorize = 15;
    w.travel.GoBack();
    EXPECT_EQ(w.clock.clockUtc(), w.clock.trueUtc());
}

// A time slip keeps the present's fraction of a second: the clock lands on
// the destination plus that fraction, so REAL TIME minus PRESENT TIME is
// whole seconds, while the DESTINATION row shows exactly what was keyed.
TEST(RealTimeKept, TheSlipKeepsThePresentsFractionOfASecond)
{
    for (bool demo : {false, true}) {
        World w(JoinDateTime(2026, 12, 16, 12, 0, 0) + 0.7 * FakeClock::kSecond);
        w.setDemo(demo);
        w.keys("07041996090500");
        w.travel.TimeSlip();
        EXPECT_EQ(w.entry.DestTime(), (DateFields{1996, 7, 4, 9, 5, 0}));
        EXPECT_EQ(w.travel.SlipOffsetUs() % 1'000'000, 0);
        DateFields present, real;
        w.travel.CalcTimes(present, real, demo ? -1 : 0);
        EXPECT_EQ(present, (DateFields{1996, 7, 4, 9, 5, 0}));
        EXPECT_NEAR(w.travel.PresentDate(),
            JoinDateTime(1996, 7, 4, 9, 5, 0) + 0.7 * FakeClock::kSecond, 1e-9);
        EXPECT_NEAR(w.travel.TimeDiff(),
            JoinDateTime(2026, 12, 16, 12, 0, 0) - JoinDateTime(1996, 7, 4, 9, 5, 0), 1e-9);
        if (!demo) {
            EXPECT_NEAR(w.clock.reading(),
                JoinDateTime(1996, 7, 4, 9, 5, 0) + 0.7 * FakeClock::kSecond, 1e-9);
        }
    }
}

}  // namespace
}  // namespace velmora
