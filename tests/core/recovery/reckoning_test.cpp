// What a record and the circumstances at start-up tell about the clock: in
// the boot of the departure the boot time gives the real time exactly;
// after a restart the record's phase and the clock's reading tell which
// time line the clock runs on, or that this cannot be told. The texts the
// start-up question words from a reckoning are startup_prompt_test's.

#include "core/recovery/reckoning.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_clock.h"
#include "tests/support/left_record.h"
#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace velmora {
namespace {

using test::PrintTo;
using Verdict = Reckoning::Verdict;
using Because = Reckoning::Because;

// The real time a record gives on the boot of the departure: exact, from
// the boot time; the clock is right within a few seconds of it.
TEST(ReckonFromRecord, SameBootCountsBootTimeAndTellsWhetherTheClockIsRight)
{
    const RecoveryRecord record = test::SampleRecord();
    const std::int64_t tenHoursNs = 36'000'000'000'000;
    const UtcMicros real = record.departureUtc + tenHoursNs / 1000 + 7;

    const Reckoning away = Reckon(record,
        {real - 86'400'000'000, record.departureBootNs + tenHoursNs + 7'000, test::kBootA, {}});
    EXPECT_EQ(away.verdict, Reckoning::Verdict::Away);
    EXPECT_TRUE(away.sameBoot);
    EXPECT_EQ(away.realUtc, real);
    EXPECT_EQ(away.offsetUs, -86'400'000'000);

    const Reckoning right = Reckon(
        record, {real + 2'000'000, record.departureBootNs + tenHoursNs + 7'000, test::kBootA, {}});
    EXPECT_EQ(right.verdict, Reckoning::Verdict::Right);
    EXPECT_EQ(right.because, Reckoning::Because::BootTime);

    const Reckoning backwards
        = Reckon(record, {real, record.departureBootNs - 1, test::kBootA, {}});
    EXPECT_EQ(backwards.verdict, Reckoning::Verdict::Unknown);
    EXPECT_FALSE(backwards.why.empty());
}

// A real time past the years the clock can take is no way back: going
// there would fail after the user said Yes.
TEST(ReckonFromRecord, ARealTimeBeyondTheSettableYearsCannotBeTold)
{
    RecoveryRecord record = test::SampleRecord();
    record.departureUtc = kSettableLimit - 1'000'000;
    const Reckoning r = Reckon(
        record, {record.departureUtc, record.departureBootNs + 2'000'000'000, record.bootId, {}});
    EXPECT_EQ(r.verdict, Verdict::Unknown);
    EXPECT_NE(r.why.find("outside the years"), std::string::npos) << r.why;
}

// Each reason a reckoning can give, from a time slip on 2026-07-01 at
// 10:00 and a start some hours later. The verdicts over every phase and
// kind of time slip after a restart are startup_prompt_test's
// AfterARestart; this table holds the reasons, on which the question's
// wording turns, and the clocks that cannot be told at all.
struct ReasonCase {
    const char* name;
    SlipPhase phase;
    double slipSeconds;  // the record's offset: the clock minus the real time
    double lineSeconds;  // where the clock is at the start, from the real time
    double hoursGone;
    bool restarted;
    std::optional<bool> synchronized;
    Verdict verdict;
    Because because;  // unless Unknown
};

constexpr double kYears36 = -36.0 * 365.25 * 86400;  // to 1990
constexpr double kYears2 = 2.0 * 365.25 * 86400;
constexpr double kDay = 86400;

// clang-format off
const ReasonCase kReasons[] = {
    {"SameBootTrustsTheBootTimeOverTheSync", SlipPhase::Slipped, kYears36, kYears36, 2, false, true,
        Verdict::Away, Because::BootTime},
    {"SynchronisedAfterARestart", SlipPhase::Slipped, kYears36, 0, 2, true, true,
        Verdict::Right, Because::NetworkTime},
    {"BackHadSetItBeforeTheRestart", SlipPhase::Returned, kYears36, 0, 2, true, false,
        Verdict::Right, Because::BackHadSetIt},
    {"PutRightBeforeTheRestart", SlipPhase::Slipped, kYears36, 0, 2, true, false,
        Verdict::Right, Because::FitsRealTime},
    {"StillInThePast", SlipPhase::Slipped, kYears36, kYears36, 2, true, false,
        Verdict::Away, Because::ReadsTooEarly},
    {"StillTwoYearsAhead", SlipPhase::Slipped, kYears2, kYears2, 2, true, std::nullopt,
        Verdict::Away, Because::ReadsTooLate},
    {"SetBackBeforeTheDepartureByOthers", SlipPhase::Slipped, kYears2, -kDay, 2, true, false,
        Verdict::Unknown, Because::BootTime},
    {"ReturnedButReadsBeforeTheDeparture", SlipPhase::Returned, kYears36, kYears36, 2, true, false,
        Verdict::Unknown, Because::BootTime},
};
// clang-format on

class ReckonReason : public testing::TestWithParam<ReasonCase> { };

TEST_P(ReckonReason, FindsTheRealTimeAndSaysWhy)
{
    const ReasonCase& c = GetParam();
    FakeClock clock(JoinDateTime(2026, 7, 1, 10));
    const RecoveryRecord record{c.phase, clock.trueUtc(), clock.bootTimeNs(), clock.bootId(),
        std::llround(c.slipSeconds * 1e6), 0, true, {}, {}};
    clock.stepByOthers(c.lineSeconds);
    clock.advanceSeconds(c.hoursGone * 3600);
    if (c.restarted)
        clock.restart(20 * 60);

    const Reckoning r = Reckon(record, test::CircumstancesOf(clock, c.synchronized));
    ASSERT_EQ(r.verdict, c.verdict) << r.why;
    if (c.verdict == Verdict::Unknown) {
        EXPECT_FALSE(r.why.empty());
        return;
    }
    EXPECT_EQ(r.because, c.because);
    EXPECT_EQ(r.sameBoot, !c.restarted);
    EXPECT_EQ(r.realUtc, clock.trueUtc());
    EXPECT_EQ(r.offsetUs, clock.clockUtc() - clock.trueUtc());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReckonReason, testing::ValuesIn(kReasons),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
