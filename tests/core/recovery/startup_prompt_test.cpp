// What a starting Velmora makes of a record left behind: the question it
// asks for each reckoning (whether the clock is right already and why, or
// how far it is away, and No as the default after a restart), the warning
// for a record it cannot trust, and the answer Yes, which sets the clock
// exactly or, when it is right, only removes the record, even when time
// synchronisation stays off. A fake clock, which is also the boot, and a
// record kept in memory; the run lock that keeps a second copy from being
// asked is tests/scenarios/recovery/'s.

#include "core/recovery/reckoning.h"
#include "core/recovery/recovery_record.h"
#include "core/recovery/recovery_recorder.h"
#include "core/recovery/startup_prompt.h"
#include "tests/support/case_name.h"
#include "tests/support/env_guard.h"
#include "tests/support/fake_clock.h"
#include "tests/support/left_record.h"
#include "tests/support/memory_recorder.h"
#include "tests/support/return_errand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace velmora {
namespace {

using test::PrintTo;

using test::Then;
using Kind = StartupPrompt::Kind;
using State = RecoveryRecorder::Found::State;
using Verdict = Reckoning::Verdict;

constexpr std::int64_t kSecondUs = 1'000'000;
constexpr std::int64_t kMillisecondUs = 1'000;
constexpr const char* kClockText = test::kLeftClockText;
constexpr const char* kRealText = test::kLeftRealText;

struct PromptCase {
    const char* name;
    bool holdsRunLock;
    State state;
    Then then;
    Kind kind;
    bool defaultYes;
    std::vector<const char*> says;
    std::vector<const char*> saysNot;
};

// clang-format off
const PromptCase kPrompts[] = {
    {"NoRecord", true, State::None, Then::SameBootSlipped, Kind::Nothing, false, {}, {}},
    {"AnotherCopyHoldsTheLock", false, State::Usable, Then::SameBootSlipped, Kind::Nothing, false, {}, {}},
    {"DamagedRecord", true, State::Damaged, Then::SameBootSlipped, Kind::Warning, false,
        {"cannot trust it (it is cut short)", "slip.record"}, {}},
    {"SameBootBootTimeBackwards", true, State::Usable, Then::SameBootBootTimeBackwards, Kind::Warning,
        false, {"cannot trust it", "less than at departure"}, {}},
    {"SameBoot", true, State::Usable, Then::SameBootSlipped, Kind::Question, true,
        {kClockText, kRealText, "Go back to the real time now?", "slip.record"}, {"restarted"}},
    {"SameBootClockRightAlready", true, State::Usable, Then::SameBootRight, Kind::Question, true,
        {kRealText, "reads the real time already", "Nothing needs to be set",
            "switches automatic time synchronisation on again", "Remove the record now?"},
        {"Yes sets it to", "restarted"}},
    {"SameBootClockRightAndSyncWasOff", true, State::Usable, Then::SameBootRightSyncWasOff,
        Kind::Question, true, {"Nothing needs to be set: Yes removes the record."},
        {"synchronisation", "Yes sets it to"}},
    {"Restarted", true, State::Usable, Then::RestartedSlipped, Kind::Question, false,
        {kClockText, kRealText, "has restarted since", "still runs on the time slip's time line",
            "reads earlier than the real time can be", "Set the clock now?", "slip.record"},
        {"network time"}},
    {"RestartedFarAhead", true, State::Usable, Then::RestartedFarAhead, Kind::Question, false,
        {test::kLeftFarAheadClockText, kRealText, "still runs on the time slip's time line",
            "more than a year later", "Set the clock now?"},
        {"network time", "Nothing needs to be set"}},
    {"RestartedPutRight", true, State::Usable, Then::RestartedPutRight, Kind::Question, false,
        {kRealText, "has restarted since", "no longer the time slip's", "Remove the record now?"},
        {"Yes sets it to", "network time"}},
    {"RestartedAfterBack", true, State::Usable, Then::RestartedAfterBack, Kind::Question, false,
        {kRealText, "Back had set the clock to the real time", "Remove the record now?"},
        {"Yes sets it to"}},
    {"BootUnknown", true, State::Usable, Then::BootUnknownSlipped, Kind::Question, false,
        {kClockText, kRealText, "may have restarted since"}, {"network time"}},
    {"RestartedAndSynchronised", true, State::Usable, Then::RestartedSynchronised, Kind::Question,
        false, {kRealText, "has restarted since", "synchronised with network time", "Remove the record now?"},
        {"Yes sets it to"}},
};
// clang-format on

class Prompt : public testing::TestWithParam<PromptCase> { };

TEST_P(Prompt, AsksOnlyTheLockHolderAndSaysWhetherTheClockIsRightOrHowFarAway)
{
    const PromptCase& c = GetParam();
    for (const char* zone : {"UTC", "Europe/Berlin"}) {
        test::TzGuard guard(zone);
        const test::Situation s = test::Arrange(c.then);
        const RecoveryRecorder::Found found{
            c.state, s.record, c.state == State::Damaged ? "it is cut short" : ""};
        const StartupPrompt prompt
            = StartupRecoveryPrompt(c.holdsRunLock, found, "/state/slip.record", s.now);
        EXPECT_EQ(prompt.kind, c.kind) << zone << "\n" << prompt.text;
        EXPECT_EQ(prompt.defaultYes, c.defaultYes) << zone;
        for (const char* part : c.says)
            EXPECT_NE(prompt.text.find(part), std::string::npos)
                << zone << ": no \"" << part << "\" in\n"
                << prompt.text;
        for (const char* part : c.saysNot)
            EXPECT_EQ(prompt.text.find(part), std::string::npos)
                << zone << ": \"" << part << "\" in\n"
                << prompt.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Prompt, testing::ValuesIn(kPrompts),
    [](const auto& info) { return std::string(info.param.name); });

// After a restart the boot time no longer leads to the real time, and the
// clock may run on the time slip's line or may have been put right. For
// each phase the record can be in and each kind of time slip, the question
// never offers to move a clock that is right already, and tells a clock
// still slipped by one that fits only the slipped line; its Yes lands
// within a millisecond of the real time, or leaves the clock alone.
struct RestartCase {
    const char* name;
    SlipPhase phase;
    double slipSeconds;  // the offset the time slip sets: the clock minus the real time
    double fromSeconds;  // the offset in force before it (a second time slip)
    double lineSeconds;  // where the clock is at the next start
    double hoursGone;  // from the departure to the next start
    Verdict verdict;
};

constexpr double kYears36 = -36.0 * 365.25 * 86400;  // to 1990
constexpr double kMinutes10 = 600;

// clang-format off
const RestartCase kRestarts[] = {
    // The clock is right already.
    {"DepartingToThePastNotMoved", SlipPhase::Departing, kYears36, 0, 0, 2, Verdict::Right},
    {"DepartingToTheFutureNotMoved", SlipPhase::Departing, -kYears36, 0, 0, 2, Verdict::Right},
    {"DepartingTenMinutesAheadNotMoved", SlipPhase::Departing, kMinutes10, 0, 0, 0.4, Verdict::Right},
    {"DepartingTenMinutesBackNotMoved", SlipPhase::Departing, -kMinutes10, 0, 0, 2, Verdict::Right},
    {"DepartingSecondSlipPutRight", SlipPhase::Departing, kYears36, -kYears36, 0, 2, Verdict::Right},
    {"SlippedToThePastPutRight", SlipPhase::Slipped, kYears36, 0, 0, 2, Verdict::Right},
    {"SlippedToTheFuturePutRight", SlipPhase::Slipped, -kYears36, 0, 0, 2, Verdict::Right},
    {"SlippedTenMinutesBackPutRight", SlipPhase::Slipped, -kMinutes10, 0, 0, 30, Verdict::Right},
    {"SlippedTenMinutesAheadPutRightSoon", SlipPhase::Slipped, kMinutes10, 0, 0, 0.4, Verdict::Right},
    {"ReturnedToThePast", SlipPhase::Returned, kYears36, 0, 0, 2, Verdict::Right},
    {"ReturnedToTheFuture", SlipPhase::Returned, -kYears36, 0, 0, 2, Verdict::Right},
    {"ReturnedTenMinutesAhead", SlipPhase::Returned, kMinutes10, 0, 0, 30, Verdict::Right},
    // A short time slip ahead and more time gone by: either can be. The
    // question says so, and its default leaves the clock alone.
    {"SlippedTenMinutesAheadPutRightLongAgo", SlipPhase::Slipped, kMinutes10, 0, 0, 30, Verdict::Unsure},
    // The clock still runs on a slipped line.
    {"DepartingToThePastMoved", SlipPhase::Departing, kYears36, 0, kYears36, 2, Verdict::Away},
    {"DepartingToTheFutureMoved", SlipPhase::Departing, -kYears36, 0, -kYears36, 2, Verdict::Away},
    {"DepartingSecondSlipNotMoved", SlipPhase::Departing, -kYears36, kYears36, kYears36, 2, Verdict::Away},
    {"SlippedToThePast", SlipPhase::Slipped, kYears36, 0, kYears36, 2, Verdict::Away},
    {"SlippedToTheFuture", SlipPhase::Slipped, -kYears36, 0, -kYears36, 2, Verdict::Away},
    {"SlippedTenMinutesBackSoon", SlipPhase::Slipped, -kMinutes10, 0, -kMinutes10, 0.4, Verdict::Away},
    {"SlippedTenMinutesAheadLongAgo", SlipPhase::Slipped, kMinutes10, 0, kMinutes10, 30, Verdict::Unsure},
};
// clang-format on

class AfterARestart : public testing::TestWithParam<RestartCase> { };

TEST_P(AfterARestart, TheQuestionNeverMovesARightClockAndYesLandsOnTheRealTime)
{
    const RestartCase& c = GetParam();
    test::TzGuard zone("Europe/Berlin");
    FakeClock clock(JoinDateTime(2026, 7, 1, 10) + 0.3 * FakeClock::kSecond);
    clock.advanceSeconds(0.000'123);
    std::vector<std::string> log;
    const test::MemoryRecorder recorder(clock, log);
    const auto seconds = [](double s) { return std::llround(s * 1e6); };
    const RecoveryRecord record = recorder.record(c.phase, {clock.trueUtc(), clock.bootTimeNs()},
        seconds(c.slipSeconds), seconds(c.fromSeconds), true);
    ASSERT_TRUE(recorder.write(record).ok);
    clock.stepByOthers(c.lineSeconds);
    clock.advanceSeconds(c.hoursGone * 3600);
    clock.restart(20 * 60);

    const StartupPrompt prompt = StartupRecoveryPrompt(
        true, recorder.find(), recorder.file(), test::CircumstancesOf(clock, false));
    ASSERT_EQ(prompt.kind, Kind::Question) << prompt.text;
    EXPECT_FALSE(prompt.defaultYes);
    EXPECT_EQ(prompt.reckoning.verdict, c.verdict) << prompt.text;
    const bool right = c.lineSeconds == 0;
    if (right) {
        EXPECT_NE(prompt.reckoning.verdict, Verdict::Away) << prompt.text;
    }
    if (c.verdict == Verdict::Right) {
        EXPECT_LE(std::llabs(prompt.reckoning.offsetUs), 3 * kSecondUs);
        EXPECT_NE(prompt.text.find("Nothing needs to be set"), std::string::npos) << prompt.text;
        EXPECT_EQ(prompt.text.find("Yes sets it to"), std::string::npos) << prompt.text;
    } else {
        EXPECT_NE(prompt.text.find("Yes sets it to"), std::string::npos) << prompt.text;
    }
    if (c.verdict == Verdict::Unsure) {
        EXPECT_NE(prompt.text.find("may still run on the time slip's time line"), std::string::npos)
            << prompt.text;
        if (right)
            return;  // Yes is for a clock still slipped; No, the default, leaves this one alone.
    }

    clock.syncOn = false;
    const Result told = test::ReturnNow(clock, &recorder, record, prompt.reckoning);
    EXPECT_TRUE(told.ok) << told.message;
    EXPECT_LE(std::llabs(clock.clockUtc() - clock.trueUtc()), kMillisecondUs);
    EXPECT_EQ(clock.settings.size(), c.verdict == Verdict::Right ? 0u : 1u);
    EXPECT_TRUE(clock.syncOn);
    EXPECT_FALSE(recorder.exists());
}

INSTANTIATE_TEST_SUITE_P(Phases, AfterARestart, testing::ValuesIn(kRestarts),
    [](const auto& info) { return std::string(info.param.name); });

// Yes to the question: once the clock is set the record goes, whatever
// happens to time synchronisation, which is reported on its own.
struct YesCase {
    const char* name;
    std::function<void(FakeClock&)> arrange;
    bool clockSet;
    std::vector<const char*> says;
};

// clang-format off
const YesCase kYes[] = {
    {"AllWell", [](FakeClock&) {}, true, {}},
    {"SyncStaysOff", [](FakeClock& c) { c.refuseSyncOn = "the service said no"; }, true,
        {"The clock is back at the real time.\r\nthe service said no"}},
    {"SettingRefused", [](FakeClock& c) { c.refuseSet = "denied"; }, false,
        {"The clock is still away from the real time", "denied"}},
    {"AuthorizationRefused", [](FakeClock& c) { c.refuseAuthorize = "not authorized"; }, false,
        {"The clock is still away from the real time", "not authorized"}},
};
// clang-format on

class AnswerYes : public testing::TestWithParam<YesCase> { };

TEST_P(AnswerYes, RemovesTheRecordOnceTheClockIsSetAndReportsTheSyncApart)
{
    test::TzGuard zone("Europe/Berlin");
    FakeClock clock(JoinDateTime(2026, 7, 1, 10));
    std::vector<std::string> log;
    const test::MemoryRecorder recorder(clock, log);
    const RecoveryRecord record
        = recorder.record(SlipPhase::Slipped, {clock.trueUtc(), clock.bootTimeNs()},
            *UtcFromLocal(JoinDateTime(1990, 7, 4, 8)) - clock.trueUtc(), 0, true);
    clock.stepByOthers(static_cast<double>(record.offsetUs) / 1e6);
    ASSERT_TRUE(recorder.write(record).ok);
    clock.advanceSeconds(600);
    GetParam().arrange(clock);
    clock.secondsToAuthorize = 4;  // the answer's own authorization costs nothing

    const Result told
        = test::ReturnNow(clock, &recorder, record, Reckon(record, test::CircumstancesOf(clock)));

    EXPECT_EQ(recorder.exists(), !GetParam().clockSet);
    EXPECT_EQ(
        std::llabs(clock.clockUtc() - clock.trueUtc()) <= kMillisecondUs, GetParam().clockSet);
    EXPECT_EQ(!told.ok, !GetParam().says.empty());
    for (const char* part : GetParam().says)
        EXPECT_NE(told.message.find(part), std::string::npos)
            << "no \"" << part << "\" in " << told.message;
    if (GetParam().clockSet) {
        EXPECT_EQ(told.message.find("still away"), std::string::npos) << told.message;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AnswerYes, testing::ValuesIn(kYes),
    [](const auto& info) { return std::string(info.param.name); });

// The return Yes starts, from a record of a run long gone, on a clock that
// answers at once: the errand has ended when the call returns.
constexpr DateValue kNoonJuly2026 = 46204.5 + 0.3 * FakeClock::kSecond;  // 2026-07-01 12:00:00.3

ErrandOutcome Return(FakeClock& clock, const RecoveryRecord& record, const Reckoning& reckoning)
{
    test::ReturnErrand errand(clock, nullptr);
    errand.start(record, reckoning);
    EXPECT_TRUE(errand.outcome) << "the return did not end";
    return errand.outcome.value_or(ErrandOutcome{});
}

TEST(ReturnToRealTime, AuthorizesThenSetsTheRealTimeThenSwitchesSyncOnAgain)
{
    test::TzGuard zone("Europe/Berlin");
    FakeClock clock(kNoonJuly2026);
    const RecoveryRecord record{SlipPhase::Slipped, clock.trueUtc(), clock.bootTimeNs(),
        clock.bootId(), -259'221'600'000, 0, true, {}, {}};
    clock.stepByOthers(-259'221.6);  // left slipped by a run long gone
    clock.calls.clear();
    clock.advanceSeconds(5 * 3600.0);  // five hours, most of them suspended
    clock.secondsToAuthorize = 4;  // and a password prompt

    const ErrandOutcome returned
        = Return(clock, record, Reckon(record, test::CircumstancesOf(clock)));
    ASSERT_EQ(returned.end, ErrandEnd::Done) << returned.why;
    EXPECT_TRUE(returned.leftToDo.empty());
    EXPECT_EQ(clock.calls, (std::vector<std::string>{"authorize", "readSync", "move", "syncOn"}));
    EXPECT_EQ(clock.clockUtc(), clock.trueUtc());
    EXPECT_TRUE(clock.syncOn);
}

TEST(ReturnToRealTime, ARefusalLeavesTheClockAndSyncAsTheyWere)
{
    FakeClock clock(kNoonJuly2026);
    const RecoveryRecord record{SlipPhase::Slipped, clock.trueUtc(), clock.bootTimeNs(),
        clock.bootId(), -86'400'000'000, 0, true, {}, {}};
    clock.stepByOthers(-86'400);
    clock.refuseAuthorize = "no";
    EXPECT_EQ(Return(clock, record, Reckon(record, test::CircumstancesOf(clock))).end,
        ErrandEnd::Refused);
    clock.refuseAuthorize.reset();
    clock.refuseSet = "no";
    clock.syncOn = true;
    EXPECT_EQ(
        Return(clock, record, Reckon(record, test::CircumstancesOf(clock))).end, ErrandEnd::Failed);
    EXPECT_TRUE(clock.settings.empty());
    EXPECT_TRUE(clock.syncOn);
}

}  // namespace
}  // namespace velmora
