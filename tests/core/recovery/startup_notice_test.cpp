// What a starting Velmora tells about the place of the way back: the
// status line for each thing that can be wrong with it, or for another
// copy holding the clock, and whether Demo mode is kept; the warning about
// a record it finds without holding the run lock; and, for a copy that
// does not hold the lock, the real time that the holder's record gives. A
// fake clock as the boot and a record kept in memory; the state directory
// and the lock themselves are platform/'s, tried in
// tests/scenarios/recovery/.

#include "core/recovery/startup_notice.h"
#include "core/window_controls.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_clock.h"
#include "tests/support/memory_recorder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

using test::PrintTo;
using LockState = RunLock::State;

// A record in memory that can also be damaged, or kept nowhere at all,
// and that counts how often it is looked for.
class KeptRecorder : public test::MemoryRecorder {
public:
    using MemoryRecorder::MemoryRecorder;

    std::optional<std::string> damaged;  // find() reports a damaged record with this problem
    bool nowhere = false;  // there is no place to keep a record
    mutable int finds = 0;

    const std::filesystem::path& file() const override
    {
        return nowhere ? none_ : MemoryRecorder::file();
    }
    bool exists() const override { return damaged || MemoryRecorder::exists(); }
    Found find() const override
    {
        ++finds;
        if (damaged)
            return {Found::State::Damaged, {}, *damaged};
        return MemoryRecorder::find();
    }

private:
    std::filesystem::path none_;
};

struct CheckCase {
    const char* name;
    StartupCheck check;
    std::vector<const char*> says;  // none: the usual caption stays
    std::vector<const char*> saysNot;
    bool demoKept;  // Demo mode cannot be switched off
};

// clang-format off
const CheckCase kChecks[] = {
    {"AllWell", {false, "", LockState::Held, ""}, {}, {}, false},
    // Turning Demo mode off could only end in a refusal at Start.
    {"AnotherCopyHoldsTheLock", {false, "", LockState::Busy, "another copy holds it"},
        {"Another copy of Velmora holds the clock", "Demo mode stays on"}, {"another copy holds it"}, true},
    {"NoHome", {true, "", LockState::Unavailable, ""},
        {"Demo mode only: there is no home directory", "Set HOME"}, {}, true},
    {"StateDirUntrusted", {false, "velmora is a symbolic link", LockState::Unavailable, "no directory"},
        {"Only Demo mode can slip: the way back cannot be kept.", "velmora is a symbolic link"},
        {"no directory"}, false},
    {"LockUnavailable", {false, "", LockState::Unavailable, "velmora.lock: Read-only file system"},
        {"Only Demo mode can slip: the run lock cannot be held.", "Read-only file system"}, {}, false},
    {"NoHomeSaysNothingOfTheDirectory", {true, "no directory", LockState::Unavailable, "no lock"},
        {"Demo mode only"}, {"no directory", "no lock"}, true},
};
// clang-format on

class StartupCheckNotice : public testing::TestWithParam<CheckCase> { };

TEST_P(StartupCheckNotice, NamesWhatIsWrongAndKeepsDemoModeWhereTheClockCannotBeSet)
{
    const CheckCase& c = GetParam();
    WindowControls controls;
    ApplyStartupCheck(c.check, controls);

    const std::string& status = controls.status();
    if (c.says.empty()) {
        EXPECT_EQ(status, WindowControls::kInitialStatus);
    }
    for (const char* part : c.says)
        EXPECT_NE(status.find(part), std::string::npos) << "no \"" << part << "\" in\n" << status;
    for (const char* part : c.saysNot)
        EXPECT_EQ(status.find(part), std::string::npos) << "\"" << part << "\" in\n" << status;
    controls.toggle(CheckMark::mnuF_DemoMode);
    EXPECT_EQ(controls.checked(CheckMark::mnuF_DemoMode), c.demoKept);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupCheckNotice, testing::ValuesIn(kChecks),
    [](const auto& info) { return std::string(info.param.name); });

// A record found without the run lock may belong to a time slip still in
// force elsewhere: the warning says where it is and why nothing is offered,
// and a damaged one is not passed over in silence.
struct UnlockedCase {
    const char* name;
    bool kept;  // a usable record is kept
    std::optional<std::string> damaged;
    bool nowhere;
    std::vector<const char*> says;  // none: no warning
};

// clang-format off
const UnlockedCase kUnlocked[] = {
    {"NoRecord", false, std::nullopt, false, {}},
    {"NowhereToKeepOne", false, std::nullopt, true, {}},
    {"UsableRecord", true, std::nullopt, false,
        {"/memory/slip.record", "cannot hold its run lock (Read-only file system)", "offers no way back now"}},
    {"DamagedRecord", false, "it is cut short", false,
        {"/memory/slip.record", "Read-only file system", "cannot be trusted as it is (it is cut short)"}},
};
// clang-format on

class UnlockedRecord : public testing::TestWithParam<UnlockedCase> { };

TEST_P(UnlockedRecord, IsShownWithItsPlaceAndWhyNoWayBackIsOffered)
{
    const UnlockedCase& c = GetParam();
    FakeClock clock;
    std::vector<std::string> log;
    KeptRecorder recorder(clock, log);
    if (c.kept)
        recorder.kept = recorder.record(
            SlipPhase::Slipped, {clock.trueUtc(), clock.bootTimeNs()}, -86'400'000'000, 0, true);
    recorder.damaged = c.damaged;
    recorder.nowhere = c.nowhere;

    const StartupPrompt warning = UnlockedRecordWarning(recorder, "Read-only file system");
    EXPECT_EQ(
        warning.kind, c.says.empty() ? StartupPrompt::Kind::Nothing : StartupPrompt::Kind::Warning)
        << warning.text;
    EXPECT_FALSE(warning.defaultYes);
    for (const char* part : c.says)
        EXPECT_NE(warning.text.find(part), std::string::npos) << "no \"" << part << "\" in\n"
                                                              << warning.text;
    if (!c.damaged) {
        EXPECT_EQ(warning.text.find("cannot be trusted"), std::string::npos) << warning.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UnlockedRecord, testing::ValuesIn(kUnlocked),
    [](const auto& info) { return std::string(info.param.name); });

// For a copy without the run lock: the holder's record of this boot gives
// the real time, whatever the clock reads; a record of an earlier boot, of
// a time slip undone, or one that cannot be read gives none.
struct ElsewhereCase {
    const char* name;
    std::optional<SlipPhase> phase;  // none: no record
    bool earlierBoot;
    bool damaged;
    bool inForce;
};

// clang-format off
const ElsewhereCase kElsewhere[] = {
    {"Slipped", SlipPhase::Slipped, false, false, true},
    {"Departing", SlipPhase::Departing, false, false, true},
    {"Returning", SlipPhase::Returning, false, false, true},
    {"Returned", SlipPhase::Returned, false, false, false},
    {"OfAnEarlierBoot", SlipPhase::Slipped, true, false, false},
    {"Damaged", std::nullopt, false, true, false},
    {"NoRecord", std::nullopt, false, false, false},
};
// clang-format on

class SlipElsewhereCase : public testing::TestWithParam<ElsewhereCase> { };

TEST_P(SlipElsewhereCase, GivesTheRealTimeOnlyForATimeSlipInForceThisBoot)
{
    const ElsewhereCase& c = GetParam();
    FakeClock clock(JoinDateTime(2026, 7, 1, 10));
    std::vector<std::string> log;
    KeptRecorder recorder(clock, log);
    if (c.phase) {
        RecoveryRecord record = recorder.record(
            *c.phase, {clock.trueUtc(), clock.bootTimeNs()}, -86'400'000'000, 0, true);
        if (c.earlierBoot)
            record.bootId = "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d";
        recorder.kept = record;
    }
    if (c.damaged)
        recorder.damaged = "it is cut short";
    clock.stepByOthers(-86'400);  // the other copy's time slip
    clock.advanceSeconds(3 * 3600.0);  // suspended or not

    SlipElsewhere elsewhere(recorder);
    const std::optional<UtcMicros> real = elsewhere.realTime();
    ASSERT_EQ(real.has_value(), c.inForce);
    if (real) {
        EXPECT_EQ(*real, clock.trueUtc());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SlipElsewhereCase, testing::ValuesIn(kElsewhere),
    [](const auto& info) { return std::string(info.param.name); });

// Asked at every tick, it looks for the record once a second of boot time:
// the real time runs on from the record between looks, the other copy's
// Back shows within a second, and so does a new time slip of it.
TEST(SlipElsewhereRereading, LooksForTheRecordOnceASecondOfBootTime)
{
    FakeClock clock(JoinDateTime(2026, 7, 1, 10));
    std::vector<std::string> log;
    KeptRecorder recorder(clock, log);
    const RecoveryRecord record = recorder.record(
        SlipPhase::Slipped, {clock.trueUtc(), clock.bootTimeNs()}, -86'400'000'000, 0, true);
    recorder.kept = record;
    clock.stepByOthers(-86'400);
    SlipElsewhere elsewhere(recorder);

    ASSERT_EQ(elsewhere.realTime(), clock.trueUtc());
    for (int tick = 0; tick < 5; ++tick) {
        clock.advanceSeconds(0.1);
        EXPECT_EQ(elsewhere.realTime(), clock.trueUtc()) << "tick " << tick;
    }
    EXPECT_EQ(recorder.finds, 1);

    recorder.kept.reset();  // the other copy went Back
    clock.advanceSeconds(0.4);
    EXPECT_TRUE(elsewhere.realTime()) << "looked again before a second had passed";
    clock.advanceSeconds(0.1);
    EXPECT_FALSE(elsewhere.realTime()) << "the other copy's Back did not show";
    EXPECT_EQ(recorder.finds, 2);

    recorder.kept = record;  // and slipped again
    clock.advanceSeconds(1);
    EXPECT_EQ(elsewhere.realTime(), clock.trueUtc());
    EXPECT_EQ(recorder.finds, 3);
}

}  // namespace
}  // namespace velmora
