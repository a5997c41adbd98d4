// The errands on a fake clock and a record kept in memory: the steps each
// errand takes in order, what a failure at each step undoes, and how an
// errand given up at each step leaves the machine. One log holds the
// clock's calls and the record's writes, so the order is checked whole.

#include "core/errand_texts.h"
#include "core/errands.h"
#include "core/time_line.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_clock.h"
#include "tests/support/memory_recorder.h"
#include "tests/support/memory_travellers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace velmora {
namespace {

using test::PrintTo;
using Log = std::vector<std::string>;

constexpr std::int64_t kMillisecondUs = 1000;

// The engine with its time line, a fake clock (16 December 2026, noon) and
// a record in memory; it remembers how the last errand ended.
struct Bench : ErrandObserver {
    Bench()
    {
        errands.setRecorder(&recorder);
        errands.setObserver(this);
    }

    void stepped(ErrandStep step) override { steps.push_back(step); }
    void arrived() override { ++arrivals; }
    void ended(const ErrandOutcome& o) override { outcome = o; }

    // A time slip to 4 July 1990 at noon, out of Demo mode.
    void slip() { errands.slip(Aim::ofFields({1990, 7, 4, 12, 0, 0}), false); }

    // The machine as the first time slip leaves it.
    void slipped()
    {
        slip();
        ASSERT_TRUE(outcome && outcome->end == ErrandEnd::Done) << outcome->why;
        clock.calls.clear();
        clock.advanceSeconds(600);
        outcome.reset();
    }

    bool atTheRealTime() const
    {
        return std::llabs(clock.clockUtc() - clock.trueUtc()) <= kMillisecondUs;
    }

    FakeClock clock{JoinDateTime(2026, 12, 16, 12)};
    test::MemoryRecorder recorder{clock, clock.calls};
    TimeLine line{clock};
    Errands errands{clock, line};
    std::optional<ErrandOutcome> outcome;
    std::vector<ErrandStep> steps;
    int arrivals = 0;
};

// Each errand's steps, in order, as one log of the clock's calls and the
// record's writes.
struct StepsCase {
    const char* name;
    bool syncOn;
    std::function<void(Bench&)> arrange;
    std::function<void(Bench&)> act;
    Log log;
};

RecoveryRecord RecordOfTheSlip(Bench& b)
{
    RecoveryRecord record = *b.recorder.kept;
    b.recorder.leftByOther = true;
    return record;
}

// A return in the same boot, from the record of a run that was killed slipped.
void ReturnAfterAKill(Bench& b, bool syncOnSince)
{
    b.slipped();
    const RecoveryRecord record = RecordOfTheSlip(b);
    b.line.back();  // the run that slipped has gone; this one starts at "the real time"
    b.clock.syncOn = syncOnSince;
    const Circumstances now{b.clock.clockUtc(), b.clock.bootTimeNs(), b.clock.bootId(), {}};
    b.errands.returnFrom(record, Reckon(record, now));
}

// clang-format off
const StepsCase kSteps[] = {
    {"FirstSlipWithSyncOn", true, {}, [](Bench& b) { b.slip(); },
        {"authorize", "readSync", "record departing", "syncOff", "move", "record slipped"}},
    {"FirstSlipWithSyncOff", false, {}, [](Bench& b) { b.slip(); },
        {"authorize", "readSync", "record departing", "move", "record slipped"}},
    {"SecondSlipKnowsTheSyncIsOff", true, [](Bench& b) { b.slipped(); },
        [](Bench& b) { b.errands.slip(Aim::ofAmount(86'400'000'000), false); },
        {"authorize", "record departing", "move", "record slipped"}},
    {"BackPutsItsMoveOnRecordFirst", true, [](Bench& b) { b.slipped(); },
        [](Bench& b) { b.errands.back(false); },
        {"authorize", "record returning", "move", "record returned", "syncOn", "remove"}},
    {"ReturnSwitchesOffASyncSwitchedOnSince", false, {},
        [](Bench& b) { ReturnAfterAKill(b, true); },
        {"authorize", "readSync", "record returning", "syncOff", "move", "record returned",
         "syncOn", "remove"}},
    {"ReturnWhenTheClockIsRightOnlyTidiesUp", true, {},
        [](Bench& b) {
            b.slipped();
            const RecoveryRecord record = RecordOfTheSlip(b);
            b.clock.putRightByOthers();
            const Circumstances now{b.clock.clockUtc(), b.clock.bootTimeNs(), b.clock.bootId(), {}};
            b.errands.returnFrom(record, Reckon(record, now));
        },
        {"record returned", "syncOn", "remove"}},
    {"DemoSlipAsksNothing", true, {},
        [](Bench& b) { b.errands.slip(Aim::ofFields({1990, 7, 4, 12, 0, 0}), true); }, {}},
};
// clang-format on

class ErrandSteps : public testing::TestWithParam<StepsCase> { };

TEST_P(ErrandSteps, TakeTheirStepsInOrderAndEndDone)
{
    const StepsCase& c = GetParam();
    Bench b;
    b.clock.syncOn = c.syncOn;
    if (c.arrange)
        c.arrange(b);
    c.act(b);
    ASSERT_TRUE(b.outcome);
    EXPECT_EQ(b.outcome->end, ErrandEnd::Done) << b.outcome->why;
    EXPECT_EQ(b.clock.calls, c.log);
    EXPECT_FALSE(b.errands.busy());
    EXPECT_EQ(b.errands.step(), ErrandStep::Idle);
}

INSTANTIATE_TEST_SUITE_P(Errands, ErrandSteps, testing::ValuesIn(kSteps),
    [](const auto& info) { return std::string(info.param.name); });

// A step that fails: what the errand undoes, how it ends, and where it
// leaves the clock, the sync and the record.
struct FailureCase {
    const char* name;
    bool back;  // the errand is Back, after a time slip; otherwise a first time slip
    std::function<void(Bench&)> fault;
    ErrandEnd end;
    const char* why;  // a part of the reason given
    Log log;
    bool slippedAfter;  // the clock away from the real time, and the time line slipped
    bool syncOnAfter;
    std::optional<SlipPhase> recordAfter;  // the phase on record, or none
};

// clang-format off
const FailureCase kFailures[] = {
    {"ClaimRefusedAsksNothing", false,
        [](Bench& b) { b.recorder.lockBusy = "another copy holds the lock"; },
        ErrandEnd::Refused, "another copy", {}, false, true, std::nullopt},
    {"AuthorizationRefused", false, [](Bench& b) { b.clock.refuseAuthorize = "not authorized"; },
        ErrandEnd::Refused, "not authorized", {"authorize"}, false, true, std::nullopt},
    {"AnEarlierRunsRecordIsNotOverwritten", false,
        [](Bench& b) {
            b.recorder.kept = RecoveryRecord{};
            b.recorder.leftByOther = true;
        },
        ErrandEnd::Refused, "earlier time slip", {"authorize", "readSync"}, false, true,
        SlipPhase::Slipped},
    {"DepartureNotSaved", false, [](Bench& b) { b.recorder.failWrites = "disk full"; },
        ErrandEnd::Failed, "disk full", {"authorize", "readSync", "record departing"}, false, true,
        std::nullopt},
    {"SyncStaysOnUndoesTheRecord", false, [](Bench& b) { b.clock.refuseSyncOff = "sync stays on"; },
        ErrandEnd::Failed, "sync stays on",
        {"authorize", "readSync", "record departing", "syncOff", "remove"}, false, true,
        std::nullopt},
    {"MoveRefusedSwitchesTheSyncOnThenUndoesTheRecord", false,
        [](Bench& b) { b.clock.refuseSet = "refused"; },
        ErrandEnd::Failed, "refused",
        {"authorize", "readSync", "record departing", "syncOff", "move", "syncOn", "remove"},
        false, true, std::nullopt},
    {"MoveRefusedAndSyncStaysOffKeepsTheRecordThatSaysSo", false,
        [](Bench& b) {
            b.clock.refuseSet = "refused";
            b.clock.refuseSyncOn = "still off";
        },
        ErrandEnd::Failed, "refused",
        {"authorize", "readSync", "record departing", "syncOff", "move", "syncOn"}, false, false,
        SlipPhase::Departing},
    {"BackRefusedKeepsTheSlip", true, [](Bench& b) { b.clock.refuseAuthorize = "no"; },
        ErrandEnd::Refused, "no", {"authorize"}, true, false, SlipPhase::Slipped},
    {"BacksMoveRefusedPutsTheRecordBack", true, [](Bench& b) { b.clock.refuseSet = "refused"; },
        ErrandEnd::Failed, "refused", {"authorize", "record returning", "move", "record slipped"},
        true, false, SlipPhase::Slipped},
};
// clang-format on

class ErrandFailures : public testing::TestWithParam<FailureCase> { };

TEST_P(ErrandFailures, UndoWhatChangedLastChangeFirst)
{
    const FailureCase& c = GetParam();
    Bench b;
    b.clock.syncOn = true;
    if (c.back)
        b.slipped();
    c.fault(b);
    if (c.back)
        b.errands.back(false);
    else
        b.slip();

    ASSERT_TRUE(b.outcome);
    EXPECT_EQ(b.outcome->end, c.end);
    EXPECT_NE(b.outcome->why.find(c.why), std::string::npos) << b.outcome->why;
    EXPECT_EQ(b.clock.calls, c.log);
    EXPECT_EQ(!b.atTheRealTime(), c.slippedAfter);
    EXPECT_EQ(b.line.Slipped(), c.slippedAfter);
    EXPECT_EQ(b.clock.syncOn, c.syncOnAfter);
    EXPECT_EQ(b.recorder.kept.has_value(), c.recordAfter.has_value());
    if (b.recorder.kept && c.recordAfter) {
        EXPECT_EQ(b.recorder.kept->phase, *c.recordAfter);
    }
}

INSTANTIATE_TEST_SUITE_P(Errands, ErrandFailures, testing::ValuesIn(kFailures),
    [](const auto& info) { return std::string(info.param.name); });

// After the clock has moved nothing is undone: what fails then is only
// left to do, and said.
TEST(ErrandsAfterTheMove, BackIsDoneWhenTheSyncOrTheRecordStays)
{
    Bench b;
    b.clock.syncOn = true;
    b.slipped();
    b.clock.refuseSyncOn = "Time synchronisation is still off.";
    b.recorder.failRemovals = "read-only";
    b.errands.back(false);
    ASSERT_TRUE(b.outcome);
    EXPECT_EQ(b.outcome->end, ErrandEnd::Done);
    EXPECT_TRUE(b.atTheRealTime());
    EXPECT_FALSE(b.line.Slipped());
    EXPECT_EQ(b.outcome->leftToDo,
        (std::vector<std::string>{"Time synchronisation is still off.",
            texts::kRecordNotRemoved + std::string("read-only")}));
}

// Refused or done before anyone is asked for a password.
TEST(ErrandsBeforeAuthorization, AnImpossibleDestinationIsRefusedAndThePresentChangesNothing)
{
    Bench b;
    b.errands.slip(Aim::ofFields({1900, 1, 1, 0, 0, 0}), false);
    ASSERT_TRUE(b.outcome);
    EXPECT_EQ(b.outcome->end, ErrandEnd::Refused);
    EXPECT_EQ(b.outcome->why, kUnsettableDateMessage);

    // Every keyed field equals the present's: the month keyed is this month.
    b.outcome.reset();
    b.errands.slip(Aim::ofFields({kUnset, 12, kUnset, kUnset, kUnset, kUnset}), false);
    ASSERT_TRUE(b.outcome);
    EXPECT_EQ(b.outcome->end, ErrandEnd::Done);
    EXPECT_TRUE(b.outcome->unchanged);
    EXPECT_FALSE(b.line.Slipped());
    EXPECT_EQ(b.arrivals, 0);
    EXPECT_TRUE(b.clock.calls.empty()) << "asked for something";
    EXPECT_EQ(b.clock.authorizations, 0);
}

// An amount moves the time line by exactly that much, and an instant lands
// on itself, however long the steps before the move take: a password asked
// by the engine, and one the time service asks again before it sets the
// clock. Back lands on the real time from either.
struct LandingCase {
    const char* name;
    Aim aim;
    // Where the clock is to read after the move, from the true time then
    // (an amount) or as an instant.
    std::optional<std::int64_t> offsetUs;
    std::optional<UtcMicros> instant;
};

constexpr std::int64_t kNinetyDaysUs = 90LL * 86'400'000'000;
constexpr UtcMicros kY2038 = 2'147'483'647'000'000;

// clang-format off
const LandingCase kLandings[] = {
    {"AnAmount", Aim::ofAmount(kNinetyDaysUs), kNinetyDaysUs, std::nullopt},
    {"AnInstant", Aim::ofInstant(kY2038), std::nullopt, kY2038},
};
// clang-format on

class ErrandsLanding : public testing::TestWithParam<LandingCase> { };

TEST_P(ErrandsLanding, LandsWhereAimedAfterEveryWait)
{
    for (const bool alreadySlipped : {false, true}) {
        SCOPED_TRACE(alreadySlipped ? "from a time slip in force" : "from the real time");
        Bench b;
        if (alreadySlipped)
            b.slipped();
        const std::int64_t offsetBeforeUs = b.line.SlipOffsetUs();
        b.clock.secondsToAuthorize = 4;
        b.clock.secondsBeforeMove = 4;
        b.errands.slip(GetParam().aim, false);
        ASSERT_TRUE(b.outcome && b.outcome->end == ErrandEnd::Done) << b.outcome->why;
        const std::int64_t landedUs = b.clock.clockUtc() - b.clock.trueUtc();
        if (GetParam().instant)
            EXPECT_EQ(b.clock.clockUtc(), *GetParam().instant);
        else
            EXPECT_EQ(landedUs, offsetBeforeUs + *GetParam().offsetUs);
        // The time line and the way back on record run where the clock does.
        EXPECT_EQ(b.line.SlipOffsetUs(), landedUs);
        ASSERT_TRUE(b.recorder.kept);
        EXPECT_EQ(b.recorder.kept->phase, SlipPhase::Slipped);
        EXPECT_EQ(b.recorder.kept->offsetUs, landedUs);
        EXPECT_FALSE(b.recorder.kept->landingUtc) << "a landed move is in flight no more";

        b.outcome.reset();
        b.clock.advanceSeconds(60);
        b.errands.back(false);
        ASSERT_TRUE(b.outcome && b.outcome->end == ErrandEnd::Done) << b.outcome->why;
        EXPECT_TRUE(b.atTheRealTime());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ErrandsLanding, testing::ValuesIn(kLandings),
    [](const auto& info) { return std::string(info.param.name); });

// Killed while the move to an instant waits in the time service: the
// record before the move names the instant, and a start that finds the
// clock not yet there waits for the move rather than sending its own.
TEST(ErrandsLandingInFlight, AMoveToAnInstantIsOnRecordAndReckonedInFlightUntilItLands)
{
    Bench b;
    b.clock.carrierName = "412:9876";
    b.clock.carrierAlive = true;
    b.clock.holdAnswers = true;
    b.errands.slip(Aim::ofInstant(kY2038), false);
    while (b.errands.step() != ErrandStep::Moving && b.clock.pendingAnswers() > 0)
        b.clock.answerNext();
    ASSERT_EQ(b.errands.step(), ErrandStep::Moving);
    ASSERT_TRUE(b.recorder.kept);
    const RecoveryRecord departing = *b.recorder.kept;
    EXPECT_EQ(departing.phase, SlipPhase::Departing);
    EXPECT_EQ(departing.landingUtc, kY2038);

    // The run has gone; a password is typed in the time service ten minutes on.
    const auto reckonNow = [&] {
        const Circumstances now{b.clock.clockUtc(), b.clock.bootTimeNs(), b.clock.bootId(), {},
            b.clock.carrierRuns(departing.carrier)};
        return Reckon(departing, now);
    };
    b.clock.advanceSeconds(600);
    EXPECT_TRUE(reckonNow().inFlight);
    b.clock.secondsBeforeMove = 0;
    b.clock.answerNext();
    EXPECT_EQ(b.clock.clockUtc(), kY2038);
    b.clock.advanceSeconds(30);
    const Reckoning landed = reckonNow();
    EXPECT_FALSE(landed.inFlight) << "the move has landed";
    EXPECT_EQ(landed.verdict, Reckoning::Verdict::Away);
    EXPECT_EQ(landed.offsetUs, b.clock.clockUtc() - b.clock.trueUtc());
}

// An errand given up at each step of a time slip: before anything changed
// it ends at once and any later answer is ignored; a change already asked
// for is undone once answered; a move already sent is carried out.
struct AbandonCase {
    const char* name;
    ErrandStep at;
    bool endsAtOnce;
    ErrandEnd end;
    bool slippedAfter;
};

// clang-format off
const AbandonCase kAbandons[] = {
    {"WhileAuthorizing", ErrandStep::Authorizing, true, ErrandEnd::Abandoned, false},
    {"WhileReadingTheSync", ErrandStep::ReadingSync, true, ErrandEnd::Abandoned, false},
    {"WhileSwitchingTheSyncOff", ErrandStep::SwitchingSyncOff, false, ErrandEnd::Abandoned, false},
    {"WhileMoving", ErrandStep::Moving, false, ErrandEnd::Done, true},
};
// clang-format on

class ErrandAbandoned : public testing::TestWithParam<AbandonCase> { };

TEST_P(ErrandAbandoned, LeavesTheMachineAsItWasOrTheSlipInForce)
{
    const AbandonCase& c = GetParam();
    Bench b;
    b.clock.syncOn = true;
    b.clock.holdAnswers = true;
    b.slip();
    while (b.errands.step() != c.at && b.clock.pendingAnswers() > 0)
        b.clock.answerNext();
    ASSERT_EQ(b.errands.step(), c.at);

    b.errands.abandon();
    EXPECT_EQ(b.outcome.has_value(), c.endsAtOnce);
    b.clock.answerAll();
    b.clock.holdAnswers = false;

    ASSERT_TRUE(b.outcome);
    EXPECT_EQ(b.outcome->end, c.end);
    EXPECT_FALSE(b.errands.busy());
    EXPECT_EQ(b.line.Slipped(), c.slippedAfter);
    EXPECT_EQ(!b.atTheRealTime(), c.slippedAfter);
    EXPECT_TRUE(b.clock.syncOn || c.slippedAfter) << "the sync stayed off";
    EXPECT_EQ(b.recorder.kept.has_value(), c.slippedAfter);
    EXPECT_LE(b.clock.settings.size(), 1u) << "a second jump";
}

INSTANTIATE_TEST_SUITE_P(Errands, ErrandAbandoned, testing::ValuesIn(kAbandons),
    [](const auto& info) { return std::string(info.param.name); });

// A move may outlive the run that asked for it while its carrier runs:
// the records written before each move name the carrier, the others none.
TEST(ErrandsCarrier, TheRecordsBeforeEachMoveNameItsCarrier)
{
    Bench b;
    b.clock.carrierName = "4242:99";
    b.slipped();
    b.errands.back(false);
    std::vector<std::string> carriers;
    for (const RecoveryRecord& r : b.recorder.written)
        carriers.push_back(std::string(PhaseName(r.phase)) + " " + r.carrier);
    EXPECT_EQ(carriers,
        (std::vector<std::string>{
            "departing 4242:99", "slipped ", "returning 4242:99", "returned "}));
}

// Answers that come after the engine has gone reach nothing.
TEST(ErrandsGone, LateAnswersGoNowhere)
{
    FakeClock clock;
    clock.holdAnswers = true;
    {
        TimeLine line(clock);
        Errands errands(clock, line);
        errands.slip(Aim::ofFields({1990, 7, 4, 12, 0, 0}), false);
        ASSERT_EQ(errands.step(), ErrandStep::Authorizing);
    }
    clock.answerAll();
    EXPECT_TRUE(clock.settings.empty());
}

// One traveller per machine: this copy's marker among its moves, and
// another traveller's time slip in force, which refuses one here.
struct TravellersBench : Bench {
    TravellersBench() { errands.setTravellers(&travellers, "window"); }

    // User 1001's window, which has slipped the clock a day back.
    void anotherSlipped()
    {
        TravellerMarker other;
        other.uid = 1001;
        other.pid = 4242;
        other.holder = "window";
        other.anchor = {clock.trueUtc(), clock.bootTimeNs()};
        other.offsetUs = -86'400'000'000;
        other.bootId = clock.bootId();
        travellers.another = other;
        clock.stepByOthers(-86'400);
    }

    test::MemoryTravellers travellers{clock, clock.calls};
};

TEST(ErrandsTravellers, TheMarkerStandsFromTheClaimTellsWhereTheMoveLandsAndGoesAfterBack)
{
    TravellersBench b;
    b.slip();
    ASSERT_TRUE(b.outcome && b.outcome->end == ErrandEnd::Done) << b.outcome->why;
    const std::string offset = std::to_string(b.line.SlipOffsetUs());
    // Before the password, where the clock still is; before the move, where
    // it lands, since the move may land after this copy has gone.
    EXPECT_EQ(b.clock.calls,
        (Log{"announce 0", "authorize", "readSync", "record departing",
            "announce 0 landing " + offset, "move", "announce " + offset, "record slipped"}));
    ASSERT_TRUE(b.travellers.mine);
    EXPECT_EQ(FitOfClaim(*b.travellers.mine, b.clock.clockUtc(), b.clock.bootTimeNs()),
        ClaimFit::Slipped);
    EXPECT_EQ(b.travellers.mine->holder, "window");
    EXPECT_TRUE(b.outcome->leftToDo.empty());

    b.clock.calls.clear();
    b.errands.back(false);
    ASSERT_TRUE(b.outcome && b.outcome->end == ErrandEnd::Done);
    ASSERT_FALSE(b.clock.calls.empty());
    EXPECT_EQ(b.clock.calls.back(), "withdraw");
    EXPECT_FALSE(b.travellers.mine);
}

TEST(ErrandsTravellers, AnotherTravellersSlipRefusesATimeSlipBeforeAnythingIsAsked)
{
    TravellersBench b;
    b.anotherSlipped();
    const std::int64_t away = b.clock.clockUtc() - b.clock.trueUtc();
    b.slip();
    ASSERT_TRUE(b.outcome);
    EXPECT_EQ(b.outcome->end, ErrandEnd::Refused);
    EXPECT_TRUE(b.outcome->heldElsewhere);
    EXPECT_NE(
        b.outcome->why.find("user 1001's window (pid 4242) holds a time slip"), std::string::npos)
        << b.outcome->why;
    EXPECT_NE(b.outcome->why.find(" since 2026-12-16 "), std::string::npos) << b.outcome->why;
    EXPECT_TRUE(b.clock.calls.empty()) << "asked for something";
    EXPECT_EQ(b.clock.clockUtc() - b.clock.trueUtc(), away);
    EXPECT_FALSE(b.line.Slipped());

    // Demo mode moves the display only, whoever holds the clock.
    b.outcome.reset();
    b.errands.slip(Aim::ofFields({1990, 7, 4, 12, 0, 0}), true);
    ASSERT_TRUE(b.outcome);
    EXPECT_EQ(b.outcome->end, ErrandEnd::Done);
    b.errands.back(true);

    // Once the other is back, its marker claims nothing the clock shows.
    b.clock.putRightByOthers();
    b.outcome.reset();
    b.slip();
    ASSERT_TRUE(b.outcome);
    EXPECT_EQ(b.outcome->end, ErrandEnd::Done) << b.outcome->why;
}

// A time slip that does not happen leaves no marker; a Back that does not
// happen keeps it, since the clock is still away.
TEST(ErrandsTravellers, TheMarkerGoesOnlyWithTheSlip)
{
    TravellersBench b;
    b.clock.refuseAuthorize = "Not authorized.";
    b.slip();
    ASSERT_TRUE(b.outcome && b.outcome->end == ErrandEnd::Refused);
    EXPECT_FALSE(b.travellers.mine);
    EXPECT_EQ(b.clock.calls.back(), "withdraw");

    b.clock.refuseAuthorize.reset();
    b.slipped();
    b.clock.refuseSet = "The clock cannot be set.";
    b.errands.back(false);
    ASSERT_TRUE(b.outcome && b.outcome->end == ErrandEnd::Failed);
    ASSERT_TRUE(b.travellers.mine);
    EXPECT_EQ(FitOfClaim(*b.travellers.mine, b.clock.clockUtc(), b.clock.bootTimeNs()),
        ClaimFit::Slipped);
}

// Where no marker can be kept (no such directory on this system), the time
// slip still happens, and says once that others cannot see it.
TEST(ErrandsTravellers, NoPlaceForMarkersStopsNothingAndIsSaidOnce)
{
    TravellersBench b;
    b.travellers.failAnnouncing = "cannot open /run/lock: No such file or directory";
    b.slip();
    ASSERT_TRUE(b.outcome);
    EXPECT_EQ(b.outcome->end, ErrandEnd::Done) << b.outcome->why;
    EXPECT_TRUE(b.line.Slipped());
    EXPECT_EQ(b.outcome->leftToDo,
        (std::vector<std::string>{
            std::string(texts::kNoMarker) + "cannot open /run/lock: No such file or directory"}));
}

}  // namespace
}  // namespace velmora
