// The run lock's holder on this computer: its description beside the lock
// is believed only while that very process lives (the pid with its start
// time), the description comes and goes with the lock, the errand lock is
// held by one at a time, and a process knows its ancestors.

#include "core/recovery/run_lock.h"
#include "platform/errand_lock.h"
#include "platform/flock_run_lock.h"
#include "platform/lock_holder_file.h"
#include "platform/process_start_time.h"
#include "platform/state_dir.h"
#include "tests/support/case_name.h"
#include "tests/support/child_process.h"
#include "tests/support/recovery_fakes.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace velmora {
namespace {

using test::PrintTo;
using test::StateDirGuard;

// A process that has ended and been reaped: its pid and start time name nobody.
LockHolder Ended()
{
    const pid_t child = ::fork();
    // Leaving by _exit skips the exit handlers and the flushing of stdio buffers that the child
    // copied from the test runner.
    if (child == 0)
        ::_exit(0);
    LockHolder holder = ThisProcessAs(LockHolder::Kind::Window);
    holder.pid = child;
    // Read before the waitpid below: until it is reaped, even a child that has exited keeps its
    // pid and process entry. Afterwards the pid is free and may pass to another process.
    holder.startTime = ProcessStartTime(child);
    ::waitpid(child, nullptr, 0);
    return holder;
}

struct Who {
    const char* name;
    // A function and not a ready value, so that the holder is made inside the test body: Ended
    // forks only when its own case runs, not while kWho is being initialised.
    std::function<LockHolder()> holder;
    bool believed;
};

class HolderFile : public testing::TestWithParam<Who> {
protected:
    StateDirGuard state;
};

TEST_P(HolderFile, IsBelievedOnlyWhileItsProcessLives)
{
    const StateDirectory dir = StateDirectory::Open(StateDir(), StateDirectory::Create::Yes);
    ASSERT_TRUE(dir.isOpen()) << dir.problem();
    const LockHolder holder = GetParam().holder();
    ASSERT_TRUE(WriteHolder(dir, holder).ok);
    const std::optional<LockHolder> read = ReadLiveHolder(dir);
    ASSERT_EQ(read.has_value(), GetParam().believed);
    if (read) {
        EXPECT_EQ(*read, holder);
    }
}

// clang-format off
const Who kWho[] = {
    {"ThisProcess", [] { return ThisProcessAs(LockHolder::Kind::Command, "velmora slip +1d"); }, true},
    {"AnEndedProcess", Ended, false},
    {"ALaterProcessWithThePid", [] {
        LockHolder holder = ThisProcessAs(LockHolder::Kind::Window);
        // The pid is alive and only the start time is off, say 5001 written for 5000, so a check
        // of the pid alone would wrongly believe this holder.
        ++holder.startTime;
        return holder;
    }, false},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Holders, HolderFile, testing::ValuesIn(kWho),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunLockHolder, IsNamedToTheSecondCopyAndGoesWithTheLock)
{
    StateDirGuard state;
    const LockHolder self
        = ThisProcessAs(LockHolder::Kind::Command, "velmora slip +90d -- ./suite");
    // Kept by pointer so that the lock can be destroyed midway, while the second one lives on.
    auto first = std::make_unique<FlockRunLock>(StateDir());
    first->describeSelf(self);
    ASSERT_EQ(first->hold(), RunLock::State::Held);

    FlockRunLock second(StateDir());
    // Both locks live in this one process, so the exclusion has to work between objects and not
    // just between processes.
    ASSERT_EQ(second.hold(), RunLock::State::Busy);
    EXPECT_EQ(second.holder(), self);
    EXPECT_EQ(Claim(second).message,
        DescribeHolder(self) + " holds the clock: only it may set the clock.");

    first.reset();
    EXPECT_FALSE(std::filesystem::exists(StateDir() / kHolderFileName))
        << "the description outlived the lock";
    // The same object that was refused above tries again, so a Busy answer must not be final.
    EXPECT_EQ(second.hold(), RunLock::State::Held);
    EXPECT_FALSE(second.holder()) << "a copy that did not describe itself was named";
}

TEST(ErrandLock, IsHeldByOneAtATime)
{
    StateDirGuard state;
    ASSERT_TRUE(StateDirectory::Open(StateDir(), StateDirectory::Create::Yes).isOpen());
    ErrandLock first(SharedStateDir::OnFirstUse(StateDir()));
    ErrandLock second(SharedStateDir::OnFirstUse(StateDir()));
    EXPECT_TRUE(first.tryTake());
    EXPECT_TRUE(first.tryTake()) << "held, and taken again";
    EXPECT_FALSE(second.tryTake());
    EXPECT_EQ(second.problem(), "") << "busy is no problem";
    // One release undoes both takes: the lock keeps no count, or the second would still be refused
    // below.
    first.release();
    EXPECT_TRUE(second.tryTake());
}

TEST(Ancestry, ReachesTheParentsParentAndNotThisProcess)
{
    EXPECT_TRUE(IsAncestorOfThisProcess(::getppid()));
    EXPECT_FALSE(IsAncestorOfThisProcess(::getpid()));
    // Zero stands as the parent of the first process, so a walk up the parents can end on it and
    // must not take it for a match.
    EXPECT_FALSE(IsAncestorOfThisProcess(0));
    // Both pids are read before the child starts, since there the same calls would name other
    // processes. With parent 100, test 200 and child 300, the child asks about 200, one step up,
    // and 100, two steps up.
    const pid_t test = ::getpid();
    const pid_t parent = ::getppid();
    test::ChildReport report = test::InChild([test, parent](test::ChildReport& r) {
        r["test"] = IsAncestorOfThisProcess(test) ? "ancestor" : "not";
        r["parent"] = IsAncestorOfThisProcess(parent) ? "ancestor" : "not";
    });
    ASSERT_TRUE(report.died.empty()) << report.died;
    EXPECT_EQ(report["test"], "ancestor");
    EXPECT_EQ(report["parent"], "ancestor") << "the grandparent is an ancestor too";
}

}  // namespace
}  // namespace velmora
