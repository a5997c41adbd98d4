// A move that a run asked for before it died may still land while its
// carrier runs: the reckoning of the record at the next start tells from
// the kept real time whether the clock is already on the line the move
// leads to, and if not, that nothing may be set; the start-up question
// then waits instead of asking.

#include "core/recovery/reckoning.h"
#include "core/recovery/startup_prompt.h"
#include "tests/support/case_name.h"
#include "tests/support/env_guard.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmora {
namespace {

using test::PrintTo;

constexpr const char* kBoot = "0f3c8a52-6d1e-4b7a-9c2d-5e8f1a2b3c4d";
constexpr const char* kOtherBoot = "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d";
constexpr UtcMicros kDeparture = 1'782'907'200'000'000;  // 2026-07-01 12:00 UTC
constexpr std::int64_t kDepartureBootNs = 3'600'000'000'000;
constexpr std::int64_t kSince = 600'000'000;  // ten minutes of real time since
constexpr std::int64_t kSlip = -1'135'036'800'000'000;  // about 36 years back
constexpr const char* kCarrier = "321:4567";

struct InFlightCase {
    const char* name;
    SlipPhase phase;
    const char* carrier;  // on record
    bool carrierRuns;
    std::int64_t clockLine;  // the clock minus the real time now
    bool sameBoot;
    std::optional<std::int64_t> landing;  // in flight, landing so; none: not in flight
    Reckoning::Verdict verdict;
    // A move to the instant this far from the departure, rather than by
    // an amount; it lands at kSlip only if it lands at once.
    std::optional<std::int64_t> toInstant = std::nullopt;
};

// clang-format off
const InFlightCase kCases[] = {
    {"SlipsMoveNotLanded",      SlipPhase::Departing, kCarrier, true,  0,        true, kSlip,  Reckoning::Verdict::Right},
    {"SlipsMoveLanded",         SlipPhase::Departing, kCarrier, true,  kSlip,    true, {},     Reckoning::Verdict::Away},
    {"SlipsCarrierGone",        SlipPhase::Departing, kCarrier, false, 0,        true, {},     Reckoning::Verdict::Right},
    {"SlipsMoveWithNoCarrier",  SlipPhase::Departing, "",       true,  0,        true, {},     Reckoning::Verdict::Right},
    {"BacksMoveNotLanded",      SlipPhase::Returning, kCarrier, true,  kSlip,    true, -kSlip, Reckoning::Verdict::Away},
    {"BacksMoveLanded",         SlipPhase::Returning, kCarrier, true,  0,        true, {},     Reckoning::Verdict::Right},
    {"OthersMovedTheClockToo",  SlipPhase::Departing, kCarrier, true,  kSlip / 2, true, kSlip, Reckoning::Verdict::Away},
    {"SlippedHasNoMoveToWaitFor", SlipPhase::Slipped, kCarrier, true,  kSlip,    true, {},     Reckoning::Verdict::Away},
    {"AReturnsMoveAfterARestart", SlipPhase::Returning, kCarrier, true, kSlip,   false, -kSlip, Reckoning::Verdict::Away},
    {"InstantsMoveNotLanded",   SlipPhase::Departing, kCarrier, true,  0,        true, kSlip,  Reckoning::Verdict::Right, kSlip},
    {"InstantsMoveLandedAtOnce", SlipPhase::Departing, kCarrier, true, kSlip,    true, {},     Reckoning::Verdict::Away,  kSlip},
    {"InstantsMoveLandedLate",  SlipPhase::Departing, kCarrier, true,  kSlip - kSince / 2, true, {}, Reckoning::Verdict::Away, kSlip},
    {"InstantsMoveLandedJustNow", SlipPhase::Departing, kCarrier, true, kSlip - kSince, true, {}, Reckoning::Verdict::Away, kSlip},
    {"NoInstantReadsEarlier",   SlipPhase::Departing, kCarrier, true,  kSlip - 2 * kSince, true, kSlip, Reckoning::Verdict::Away, kSlip},
};
// clang-format on

RecoveryRecord RecordOf(const InFlightCase& c)
{
    RecoveryRecord record;
    record.phase = c.phase;
    record.departureUtc = kDeparture;
    record.departureBootNs = kDepartureBootNs;
    record.bootId = kBoot;
    record.offsetUs = kSlip;
    record.syncWasOn = true;
    record.carrier = c.carrier;
    if (c.toInstant)
        record.landingUtc = kDeparture + *c.toInstant;
    return record;
}

Circumstances NowOf(const InFlightCase& c)
{
    Circumstances now;
    const UtcMicros real = kDeparture + kSince;
    now.clockUtc = real + c.clockLine;
    now.bootIdNow = c.sameBoot ? kBoot : kOtherBoot;
    now.bootNowNs = c.sameBoot ? kDepartureBootNs + kSince * 1000 : 1'000'000'000;
    now.carrierRuns = c.carrierRuns;
    return now;
}

class MoveInFlight : public testing::TestWithParam<InFlightCase> { };

TEST_P(MoveInFlight, IsToldFromTheKeptRealTimeAndTheCarrier)
{
    const InFlightCase& c = GetParam();
    const Reckoning r = Reckon(RecordOf(c), NowOf(c));
    EXPECT_EQ(r.inFlight, c.landing.has_value());
    if (c.landing) {
        EXPECT_EQ(r.landingUs, *c.landing);
    }
    if (c.sameBoot) {
        EXPECT_EQ(r.verdict, c.verdict);
    }
}

TEST_P(MoveInFlight, TheStartUpQuestionWaitsWhileItMayLand)
{
    test::TzGuard zone("Europe/Berlin");
    const InFlightCase& c = GetParam();
    const RecoveryRecorder::Found found{RecoveryRecorder::Found::State::Usable, RecordOf(c), {}};
    const StartupPrompt prompt = StartupRecoveryPrompt(true, found, "/state/slip.record", NowOf(c));
    if (c.landing) {
        EXPECT_EQ(prompt.kind, StartupPrompt::Kind::Waiting);
        EXPECT_NE(prompt.text.find("password in another window"), std::string::npos) << prompt.text;
        EXPECT_NE(prompt.text.find(c.phase == SlipPhase::Returning ? "back to the real time"
                                                                   : "to the time slip's date"),
            std::string::npos)
            << prompt.text;
    } else {
        EXPECT_NE(prompt.kind, StartupPrompt::Kind::Waiting);
    }
}

INSTANTIATE_TEST_SUITE_P(Reckoning, MoveInFlight, testing::ValuesIn(kCases),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
