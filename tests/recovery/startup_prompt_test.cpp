// What a starting Velmora makes of a record left behind: the question it
// asks (both times, and No as the default after a restart), the run lock
// that keeps a second copy from offering to undo a time slip still in
// force, and the answer Yes, which removes the record once the clock is set
// even when time synchronisation stays off. A fake clock and a fake boot.

#include "core/recovery_record.h"
#include "tests/clock/tz_guard.h"
#include "tests/fakes/fake_clock.h"
#include "tests/recovery/recovery_fakes.h"
#include "platform/run_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

namespace velmora {
namespace {

using test::FakeBoot;
using test::StateDirGuard;
using Kind = StartupPrompt::Kind;
using State = RecoveryRecorder::Found::State;

constexpr std::int64_t kTwoHoursNs = 7'200'000'000'000;

DateValue Local(std::int16_t y, std::int16_t mo, std::int16_t d, std::int16_t h)
{
    return JoinDate(y, mo, d) + JoinTime(h, 0, 0);
}

// Slipped from 2026-07-01 10:00 to 1990-07-04 08:00; two hours on, the
// clock reads 10:00 of 1990 and the real time is 12:00 of 2026, whether
// worked out from the boot time or from the clock and `TimeDiff`.
const DateValue kClockNow = Local(1990, 7, 4, 10);
constexpr const char* kClockText = "1990-07-04 10:00:00";
constexpr const char* kRealText = "2026-07-01 12:00:00";

RecoveryRecorder::Found UsableRecord()
{
    const DateValue departure = Local(2026, 7, 1, 10);
    RecoveryRecord record{*UtcFromLocal(departure), 5'000'000'000, test::kBootA,
        departure - Local(1990, 7, 4, 8), true};
    return {State::Usable, record, {}};
}

Circumstances Now(std::string bootId, std::optional<bool> synchronized = std::nullopt)
{
    return {kClockNow, UsableRecord().record.departureBootNs + kTwoHoursNs, std::move(bootId),
        synchronized};
}

struct PromptCase {
    const char* name;
    bool holdsRunLock;
    RecoveryRecorder::Found found;
    Circumstances now;
    Kind kind;
    bool defaultYes;
    std::vector<const char*> says;
    std::vector<const char*> saysNot;
};

const PromptCase kPrompts[] = {
    {"NoRecord", true, {}, Now(test::kBootA), Kind::Nothing, false, {}, {}},
    {"AnotherCopyHoldsTheLock", false, UsableRecord(), Now(test::kBootA), Kind::Nothing, false, {},
        {}},
    {"DamagedRecord", true, {State::Damaged, {}, "it is cut short"}, Now(test::kBootA),
        Kind::Warning, false, {"cannot trust it (it is cut short)", "slip.record"}, {}},
    {"SameBootBootTimeBackwards", true, UsableRecord(), {kClockNow, 1, test::kBootA, {}},
        Kind::Warning, false, {"cannot trust it", "less than at departure"}, {}},
    {"SameBoot", true, UsableRecord(), Now(test::kBootA), Kind::Question, true,
        {kClockText, kRealText, "Go back to the real time now?", "slip.record"}, {"restarted"}},
    {"Restarted", true, UsableRecord(), Now(test::kBootB, false), Kind::Question, false,
        {kClockText, kRealText, "has restarted since", "slip.record"}, {"network time"}},
    {"BootUnknown", true, UsableRecord(), Now(""), Kind::Question, false,
        {kClockText, kRealText, "may have restarted since"}, {"network time"}},
    {"RestartedAndSynchronised", true, UsableRecord(), Now(test::kBootB, true), Kind::Question,
        false, {kClockText, kRealText, "has restarted since", "synchronised with network time"},
        {}},
};

class Prompt : public testing::TestWithParam<PromptCase> { };

TEST_P(Prompt, AsksOnlyTheLockHolderAndShowsBothTimesDefaultingToNoAfterARestart)
{
    const PromptCase& c = GetParam();
    for (const char* zone : {"UTC", "Europe/Berlin"}) {
        test::TzGuard guard(zone);
        RecoveryRecorder::Found found = c.found;
        if (found.state == State::Usable)  // the record's instant, in this zone
            found = UsableRecord();
        const StartupPrompt prompt
            = StartupRecoveryPrompt(c.holdsRunLock, found, "/state/slip.record", c.now);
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

// A second copy finds the first copy's record of a time slip still in force:
// the lock keeps it from offering to undo it.
class RunLockTest : public testing::Test {
protected:
    std::filesystem::path lockFile() const { return StateDir() / RunLock::kFileName; }

    static StartupPrompt promptFor(RunLock& lock)
    {
        return StartupRecoveryPrompt(lock.hold() == RunLock::State::Held, UsableRecord(), "/state/slip.record",
                                     Now(test::kBootA));
    }

    StateDirGuard state;
};

TEST_F(RunLockTest, ASecondCopyIsOfferedNothingUntilTheFirstHasGone)
{
    auto first = std::make_unique<RunLock>(StateDir());
    ASSERT_EQ(first->hold(), RunLock::State::Held) << first->problem();
    EXPECT_EQ(promptFor(*first).kind, Kind::Question);

    // Held for hours, as a run slipped far away may be: still not stale.
    std::filesystem::last_write_time(
        lockFile(), std::filesystem::file_time_type::clock::now() - std::chrono::hours(6));
    RunLock second(StateDir());
    EXPECT_EQ(second.hold(), RunLock::State::Busy) << "a second copy got the lock";
    EXPECT_NE(second.problem().find("another copy"), std::string::npos) << second.problem();
    EXPECT_EQ(promptFor(second).kind, Kind::Nothing);

    first.reset();
    EXPECT_EQ(promptFor(second).kind, Kind::Question) << "the first copy has gone: its lock is free";
}

TEST_F(RunLockTest, TheLockOfACopyThatIsGoneIsTakenOver)
{
    std::filesystem::create_directories(lockFile().parent_path());
    {
        // What an older lock file may hold; no process holds it any longer.
        std::ofstream(lockFile()) << "4194304\nvelmora\n\n";
    }
    RunLock lock(StateDir());
    EXPECT_EQ(lock.hold(), RunLock::State::Held) << lock.problem();
}

TEST_F(RunLockTest, AHeldLockWhoseFileWasReplacedIsNoLonger)
{
    RunLock first(StateDir());
    ASSERT_EQ(first.hold(), RunLock::State::Held);
    std::filesystem::remove(lockFile());
    RunLock second(StateDir());
    ASSERT_EQ(second.hold(), RunLock::State::Held) << "a new lock file is free";
    EXPECT_EQ(first.hold(), RunLock::State::Busy) << "two copies would both hold a lock";
}

TEST_F(RunLockTest, NoStateDirectoryMeansNoLockAndNoOffer)
{
    RunLock none({});
    EXPECT_EQ(none.hold(), RunLock::State::Unavailable);
    std::ofstream(StateDir().parent_path() / "file") << "not a directory";
    RunLock blocked(StateDir().parent_path() / "file" / "velmora");
    EXPECT_EQ(promptFor(blocked).kind, Kind::Nothing);
    EXPECT_EQ(blocked.state(), RunLock::State::Unavailable);
    EXPECT_FALSE(blocked.problem().empty());
}

// Yes to the question: once the clock is set the record goes, whatever
// happens to time synchronisation, which is reported on its own.
struct YesCase {
    const char* name;
    std::function<void(FakeClock&)> arrange;
    bool clockSet;
    std::vector<const char*> says;
};

const YesCase kYes[] = {
    {"AllWell", [](FakeClock&) {}, true, {}},
    {"SyncStaysOff", [](FakeClock& c) { c.refuseSyncOn = "the service said no"; }, true,
        {"The clock is back at the real time.\nthe service said no"}},
    {"SettingRefused", [](FakeClock& c) { c.refuseSet = "denied"; }, false,
        {"The clock is still away from the real time", "denied"}},
    {"AuthorizationRefused", [](FakeClock& c) { c.refuseAcquire = "not authorized"; }, false,
        {"The clock is still away from the real time", "not authorized"}},
};

class AnswerYes : public testing::TestWithParam<YesCase> { };

TEST_P(AnswerYes, RemovesTheRecordOnceTheClockIsSetAndReportsTheSyncApart)
{
    test::TzGuard zone("Europe/Berlin");
    StateDirGuard state;
    FakeBoot boot;
    const RecoveryRecorder recorder(state.recordFile(), boot);
    const DateValue departure = Local(2026, 7, 1, 10);
    FakeClock clock(departure);
    ASSERT_TRUE(clock.setLocal(Local(1990, 7, 4, 8)).ok);
    const RecoveryRecord record{
        *UtcFromLocal(departure), boot.ns, boot.id, departure - Local(1990, 7, 4, 8), true};
    ASSERT_FALSE(recorder.write(record));
    clock.advanceSeconds(600);
    boot.advanceSeconds(600);
    GetParam().arrange(clock);

    const std::optional<std::string> told = RecoverFromRecord(clock, recorder, record);

    EXPECT_EQ(recorder.exists(), !GetParam().clockSet);
    EXPECT_EQ(std::fabs(clock.reading() - clock.trueNow()) < 1e-3 * FakeClock::kSecond,
        GetParam().clockSet);
    EXPECT_EQ(told.has_value(), !GetParam().says.empty());
    for (const char* part : GetParam().says)
        EXPECT_NE(told.value_or("").find(part), std::string::npos)
            << "no \"" << part << "\" in " << told.value_or("");
    if (GetParam().clockSet) {
        EXPECT_EQ(told.value_or("").find("still away"), std::string::npos) << *told;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AnswerYes, testing::ValuesIn(kYes),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
