// The window started while a command from a terminal holds the clock, wired
// as main wires it: its status line names that command and its pid while
// the command's time slip is in force, and still names it once the slip has
// ended and the command goes on holding the lock.

#include "core/recovery/startup_notice.h"
#include "platform/file_recovery_recorder.h"
#include "platform/flock_run_lock.h"
#include "platform/lock_holder_file.h"
#include "platform/startup_check.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_sound_player.h"
#include "tests/support/recovery_fakes.h"
#include "tests/support/window_parts.h"
#include "ui/form1.h"
#include "ui/recovery_prompt.h"

#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora {
namespace {

constexpr std::int64_t kNinetyDaysUs = 90LL * 86'400'000'000;

std::string Shown(const Form1& window)
{
    return test::LblStatus(window)->text().toStdString();
}

TEST(WindowDuringATerminalSlip, NamesTheCommandThatHoldsTheClock)
{
    test::StateDirGuard state;
    // One machine: the window's fake clock counts the boot for both.
    FakeClock clock(JoinDateTime(2026, 12, 16, 12));
    // `velmora slip +90d -- ./suite`, slipped, as this very process.
    const LockHolder slip
        = ThisProcessAs(LockHolder::Kind::Command, "velmora slip +90d -- ./suite");
    FlockRunLock terminalLock(StateDir());
    terminalLock.describeSelf(slip);
    ASSERT_EQ(terminalLock.hold(), RunLock::State::Held);
    const FileRecoveryRecorder terminalRecord(StateDir() / FileRecoveryRecorder::kFileName, clock);
    ASSERT_TRUE(terminalRecord
                    .write(terminalRecord.record(SlipPhase::Slipped,
                        {clock.readUtc(), clock.bootTimeNs()}, kNinetyDaysUs, 0, true))
                    .ok);

    // The window, as main starts it.
    const std::optional<StatePlace> place = FindStatePlace();
    const SharedStateDir stateDir = OpenStateDirAtStartup(place);
    FlockRunLock runLock(stateDir);
    runLock.describeSelf(ThisProcessAs(LockHolder::Kind::Window));
    const StartupCheck check = CheckAtStartup(place, stateDir, runLock);
    ASSERT_EQ(check.lock, RunLock::State::Busy);
    RecordingSoundPlayer player;
    QTemporaryDir appDir;
    FileRecoveryRecorder recorder(stateDir, clock);
    recorder.setRunLock(&runLock);
    Form1 window(clock, player, appDir.path(), &recorder);
    ApplyStartupCheck(check, window.controls());
    FollowSlipElsewhere(window.logic().line(), window.controls(), recorder, runLock);
    window.show();

    const std::string named = DescribeHolder(slip);
    EXPECT_EQ(named, "velmora slip +90d -- ./suite (pid " + std::to_string(::getpid()) + ")");
    EXPECT_EQ(Shown(window).find(named + " keeps the clock slipped"), 0u) << Shown(window);

    // The command's way back: the record goes; it holds the lock still.
    ASSERT_TRUE(terminalRecord.remove().ok);
    clock.advanceSeconds(2);
    window.refresh().Tick();
    EXPECT_EQ(Shown(window).find(named + " holds the clock, so Demo mode stays on here."), 0u)
        << Shown(window);
}

}  // namespace
}  // namespace velmora
