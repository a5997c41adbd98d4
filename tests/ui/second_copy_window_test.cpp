// A second copy of Velmora while a first one holds the run lock, wired as
// the program wires it: Demo mode stays on and cannot be switched off, the
// status line says why from the start and follows the first copy's time
// slip and Back, and the window opens beside the first one's place, not on
// top of it. Both copies run on fake clocks; nothing moves a real one.

#include "core/recovery/startup_notice.h"
#include "platform/file_recovery_recorder.h"
#include "platform/flock_run_lock.h"
#include "platform/startup_check.h"
#include "platform/state_dir.h"
#include "tests/support/recovery_fakes.h"
#include "tests/support/window_parts.h"
#include "tests/support/world.h"
#include "ui/form1.h"
#include "ui/recovery_prompt.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>

namespace velmora {
namespace {

constexpr DateValue kNoonJuly2026 = 46204.5;

// The first copy: its logic, holding the run lock, keeping its record.
struct FirstCopy {
    FirstCopy()
        : recorder(StateDir() / FileRecoveryRecorder::kFileName, world.clock)
    {
        recorder.setRunLock(&lock);
        world.errands.setRecorder(&recorder);
    }

    World world{kNoonJuly2026};
    FlockRunLock lock{StateDir()};
    FileRecoveryRecorder recorder;
};

class SecondCopyWindow : public ::testing::Test {
protected:
    SecondCopyWindow()
    {
        EXPECT_EQ(first.lock.hold(), RunLock::State::Held);
        recorder.setRunLock(&lock);
    }

    // As the program starts: the check, the window, what a second copy does.
    void start()
    {
        const StartupCheck check
            = CheckAtStartup(FindStatePlace(), SharedStateDir::OnFirstUse(StateDir()), lock);
        ASSERT_EQ(check.lock, RunLock::State::Busy);
        ApplyStartupCheck(check, window.controls());
        FollowSlipElsewhere(window.logic().line(), window.controls(), recorder, lock);
        window.openBesideAnotherCopy();
    }
    // Long enough that the first copy's record is read afresh.
    void tickAfterTwoSeconds()
    {
        first.world.clock.advanceSeconds(2);
        clock.advanceSeconds(2);
        window.refresh().Tick();
    }
    std::string status() { return window.controls().status(); }

    test::StateDirGuard state;
    FirstCopy first;
    FakeClock clock{kNoonJuly2026};
    FlockRunLock lock{StateDir()};
    FileRecoveryRecorder recorder{StateDir() / FileRecoveryRecorder::kFileName, clock};
    RecordingSoundPlayer player;
    QTemporaryDir appDir;
    Form1 window{clock, player, appDir.path(), &recorder};
};

TEST_F(SecondCopyWindow, KeepsDemoModeAndSaysSoFromTheStart)
{
    start();
    QAction* demo = test::MenuItem(window, Control::mnuF_DemoMode);
    EXPECT_TRUE(demo->isChecked());
    EXPECT_FALSE(demo->isEnabled());
    demo->trigger();
    EXPECT_TRUE(window.controls().checked(CheckMark::mnuF_DemoMode));
    EXPECT_EQ(status(), kAnotherCopyStatus);

    // A time slip and Back here are the display's only, and Demo mode
    // stays unavailable after them.
    for (char c : std::string("0704199008"))
        test::TenKey(window, c - '0')->click();
    test::CmdStart(window)->click();
    EXPECT_TRUE(window.travel().Slipped());
    test::CmdBack(window)->click();
    EXPECT_FALSE(demo->isEnabled());
    EXPECT_TRUE(clock.settings.empty());
}

TEST_F(SecondCopyWindow, StatusLineFollowsTheFirstCopysSlipAndBack)
{
    start();
    first.world.setDemo(false);
    first.world.keys("0315198507");
    first.world.travel.TimeSlip();
    ASSERT_TRUE(first.world.travel.Slipped()) << first.world.controls.status();

    tickAfterTwoSeconds();
    EXPECT_EQ(status(), kSlipElsewhereStatus);
    tickAfterTwoSeconds();
    EXPECT_EQ(status(), kSlipElsewhereStatus);

    first.world.travel.GoBack();
    ASSERT_FALSE(first.world.travel.Slipped());
    tickAfterTwoSeconds();
    EXPECT_EQ(status(), kAnotherCopyStatus);
    EXPECT_FALSE(test::MenuItem(window, Control::mnuF_DemoMode)->isEnabled());
}

TEST_F(SecondCopyWindow, StartedWhileTheFirstIsSlippedSaysSoAtOnce)
{
    first.world.setDemo(false);
    first.world.keys("0315198507");
    first.world.travel.TimeSlip();
    ASSERT_TRUE(first.world.travel.Slipped());
    start();
    EXPECT_EQ(status(), kSlipElsewhereStatus);
}

// Where the first copy opens, centred, the second opens further right and
// lower by the same amount each way, so that both windows can be seen.
TEST_F(SecondCopyWindow, OpensBesideTheFirstCopysPlace)
{
    start();
    FakeClock otherClock{kNoonJuly2026};
    Form1 alone(otherClock, player, appDir.path());
    alone.show();
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(window.pos() - alone.pos(), Form1::kBesideAnotherCopy);
}

}  // namespace
}  // namespace velmora
