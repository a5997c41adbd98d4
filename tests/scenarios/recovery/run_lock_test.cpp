// The run lock that keeps a second copy of Velmora from offering to undo a
// time slip still in force in the first: the start-up question goes only
// to the copy that holds it, a lock held for hours is not stale, a lock
// file whose holder has gone is taken over, and without a state directory
// there is no lock and no offer. Each test has a state directory of its
// own. The question's texts are tests/core/recovery/startup_prompt_test's.

#include "core/recovery/recovery_recorder.h"
#include "core/recovery/startup_prompt.h"
#include "platform/flock_run_lock.h"
#include "platform/state_dir.h"
#include "tests/support/left_record.h"
#include "tests/support/recovery_fakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>

namespace velmora {
namespace {

using test::StateDirGuard;
using Kind = StartupPrompt::Kind;
using State = RecoveryRecorder::Found::State;

// A second copy finds the first copy's record of a time slip still in force:
// the lock keeps it from offering to undo it.
class RunLockTest : public testing::Test {
protected:
    std::filesystem::path lockFile() const { return StateDir() / FlockRunLock::kFileName; }

    static StartupPrompt promptFor(RunLock& lock)
    {
        const test::Situation s = test::Arrange(test::Then::SameBootSlipped);
        return StartupRecoveryPrompt(lock.hold() == RunLock::State::Held,
            {State::Usable, s.record, {}}, "/state/slip.record", s.now);
    }

    StateDirGuard state;
};

TEST_F(RunLockTest, ASecondCopyIsOfferedNothingUntilTheFirstHasGone)
{
    auto first = std::make_unique<FlockRunLock>(StateDir());
    ASSERT_EQ(first->hold(), RunLock::State::Held) << first->problem();
    EXPECT_EQ(promptFor(*first).kind, Kind::Question);

    // Held for hours, as a run slipped far away may be: still not stale.
    std::filesystem::last_write_time(
        lockFile(), std::filesystem::file_time_type::clock::now() - std::chrono::hours(6));
    FlockRunLock second(StateDir());
    EXPECT_EQ(second.hold(), RunLock::State::Busy) << "a second copy got the lock";
    EXPECT_NE(second.problem().find("another copy"), std::string::npos) << second.problem();
    EXPECT_EQ(promptFor(second).kind, Kind::Nothing);

    first.reset();
    EXPECT_EQ(promptFor(second).kind, Kind::Question)
        << "the first copy has gone: its lock is free";
}

TEST_F(RunLockTest, TheLockOfACopyThatIsGoneIsTakenOver)
{
    std::filesystem::create_directories(lockFile().parent_path());
    {
        // What an older lock file may hold; no process holds it any longer.
        std::ofstream(lockFile()) << "4194304\nvelmora\n\n";
    }
    FlockRunLock lock(StateDir());
    EXPECT_EQ(lock.hold(), RunLock::State::Held) << lock.problem();
}

TEST_F(RunLockTest, AHeldLockWhoseFileWasReplacedIsNoLonger)
{
    FlockRunLock first(StateDir());
    ASSERT_EQ(first.hold(), RunLock::State::Held);
    std::filesystem::remove(lockFile());
    FlockRunLock second(StateDir());
    ASSERT_EQ(second.hold(), RunLock::State::Held) << "a new lock file is free";
    EXPECT_EQ(first.hold(), RunLock::State::Busy) << "two copies would both hold a lock";
}

TEST_F(RunLockTest, NoStateDirectoryMeansNoLockAndNoOffer)
{
    FlockRunLock none({});
    EXPECT_EQ(none.hold(), RunLock::State::Unavailable);
    std::ofstream(StateDir().parent_path() / "file") << "not a directory";
    FlockRunLock blocked(StateDir().parent_path() / "file" / "velmora");
    EXPECT_EQ(promptFor(blocked).kind, Kind::Nothing);
    EXPECT_EQ(blocked.state(), RunLock::State::Unavailable);
    EXPECT_FALSE(blocked.problem().empty());
}

}  // namespace
}  // namespace velmora
