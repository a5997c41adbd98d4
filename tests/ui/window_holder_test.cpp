// The window started while a command from a terminal holds the clock, wired
// as main wires it: its status line names that command and its pid, and
// Start is refused in the same words.

#include "core/recovery/startup_notice.h"
#include "platform/file_recovery_recorder.h"
#include "platform/flock_run_lock.h"
#include "platform/lock_holder_file.h"
#include "platform/startup_check.h"
#include "platform/system_boot_info.h"
#include "platform/system_now.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_sound_player.h"
#include "tests/support/recovery_fakes.h"
#include "ui/form1.h"
#include "ui/recovery_prompt.h"

#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora {
namespace {

constexpr std::int64_t kNinetyDaysUs = 90LL * 86'400'000'000;

TEST(WindowDuringATerminalSlip, NamesTheCommandThatHoldsTheClock)
{
    test::StateDirGuard state;
    SystemBootInfo boot;
    // `velmora slip +90d -- ./suite`, slipped, as this very process.
    const LockHolder slip
        = ThisProcessAs(LockHolder::Kind::Command, "velmora slip +90d -- ./suite");
    FlockRunLock terminalLock(StateDir());
    terminalLock.describeSelf(slip);
    ASSERT_EQ(terminalLock.hold(), RunLock::State::Held);
    const FileRecoveryRecorder terminalRecord(StateDir() / FileRecoveryRecorder::kFileName, boot);
    ASSERT_TRUE(terminalRecord
                    .write(terminalRecord.record(SlipPhase::Slipped,
                        {ReadUtcNow(), boot.bootTimeNs()}, kNinetyDaysUs, 0, true))
                    .ok);

    FlockRunLock runLock(StateDir());
    runLock.describeSelf(ThisProcessAs(LockHolder::Kind::Window));
    const StartupCheck check = CheckAtStartup(FindStatePlace(), runLock);
    ASSERT_EQ(check.lock, RunLock::State::Busy);
    FakeClock clock(JoinDateTime(2026, 12, 16, 12));
    RecordingSoundPlayer player;
    QTemporaryDir appDir;
    FileRecoveryRecorder recorder(StateDir() / FileRecoveryRecorder::kFileName, boot);
    recorder.setRunLock(&runLock);
    Form1 window(clock, player, appDir.path(), &recorder);
    ApplyStartupCheck(check, window.controls());
    FollowSlipElsewhere(window.logic().line(), window.controls(), recorder, runLock);
    window.show();

    const std::string named = DescribeHolder(slip);
    EXPECT_EQ(named, "velmora slip +90d -- ./suite (pid " + std::to_string(::getpid()) + ")");
    EXPECT_TRUE(window.lblStatus()->text().startsWith(
        QString::fromStdString(named + " keeps the clock slipped.")))
        << window.lblStatus()->text().toStdString();

    // Out of Demo mode, Start is refused in the same words.
    window.controls().toggle(CheckMark::mnuF_DemoMode);
    for (char digit : std::string("0704199008"))
        window.entry().Click(static_cast<std::int16_t>(digit - '0'));
    window.travel().TimeSlip();
    EXPECT_FALSE(window.travel().Slipped());
    EXPECT_TRUE(clock.settings.empty()) << "the window moved the clock another holds";
    EXPECT_NE(
        window.controls().status().find(named + " holds the clock: only it may set the clock."),
        std::string::npos)
        << window.controls().status();
}

}  // namespace
}  // namespace velmora
