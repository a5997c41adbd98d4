// Every polite way the program ends reaches the ending through the window:
// the window closed, File > Exit, SIGTERM, SIGINT, SIGHUP and SIGQUIT, and
// the desktop session's end each go back to the real time first, and only
// once; an ending that Back cannot serve keeps the window open, or ends with the
// record kept and words on stderr. What happens for each way and each state
// of an errand is the ending's table (tests/core/ending_test.cpp); here the
// real window runs on the offscreen platform with a fake clock, and the
// signals are raised in this process and reach the window through the same
// notifier and bindings as in main.

#include "core/errand_texts.h"
#include "platform/polite_endings.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_sound_player.h"
#include "tests/support/recovery_fakes.h"
#include "tests/support/window_parts.h"
#include "ui/form1.h"

#include <QAction>
#include <QApplication>
#include <QMetaMethod>
#include <QPushButton>
#include <QSessionManager>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <memory>

namespace velmora {
namespace {

constexpr int kGuardMs = 20'000;  // only a hung event loop takes this long

// The one notifier a test may have at a time.
std::unique_ptr<SignalNotifier> MakeNotifier()
{
    Expected<std::unique_ptr<SignalNotifier>> made = SignalNotifier::Make();
    if (!made.ok()) {
        ADD_FAILURE() << made.message();
        std::abort();
    }
    return std::move(made.value());
}

class PoliteEnding : public testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<Form1>(clock, player, QStringLiteral("/opt/velmora"), &recorder);
        window->show();
        test::MenuItem(*window, Control::mnuF_DemoMode)
            ->trigger();  // Demo mode off: the fake clock is set
        test::TenKey(*window, 1)->click();
        test::TenKey(*window, 1)->click();
        test::CmdStart(*window)->click();
        ASSERT_TRUE(window->travel().Slipped()) << window->controls().status();
        clock.advanceSeconds(42);
        player.played.clear();
    }

    // Each GoBack sounds the return cue once, whatever else happens.
    long backs() const
    {
        return std::count_if(player.played.begin(), player.played.end(),
            [](const std::string& p) { return p.ends_with("CHM.WAV"); });
    }

    void expectBackOnceAtTheRealTime()
    {
        EXPECT_EQ(backs(), 1);
        EXPECT_FALSE(window->travel().Slipped());
        EXPECT_EQ(clock.settings.size(), 2u) << "one setting for the slip, one for Back";
        EXPECT_LE(std::fabs(clock.reading() - clock.trueNow()), 0.5 * FakeClock::kSecond + 1e-9);
    }

    // Runs the event loop until something ends it; its exit code.
    static int RunLoop(std::function<void()> first)
    {
        QTimer::singleShot(0, qApp, std::move(first));
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
        guard.start(kGuardMs);
        return QCoreApplication::exec();
    }

    void bind(SignalNotifier& notifier)
    {
        BindPoliteEndings(
            *qApp, notifier, *window, [this] { window->requestEnd(velmora::Ending::Way::Signal); },
            [this] { window->requestEnd(velmora::Ending::Way::Session); });
    }

    FakeClock clock{46204.5};
    RecordingSoundPlayer player;
    test::StateDirGuard state;
    FileRecoveryRecorder recorder{state.recordFile(), clock};
    std::unique_ptr<Form1> window;
};

TEST_F(PoliteEnding, ClosingTheWindowGoesBackOnce)
{
    window->close();
    window->close();
    window->requestEnd(velmora::Ending::Way::Window);
    expectBackOnceAtTheRealTime();
    EXPECT_FALSE(recorder.exists());
}

TEST_F(PoliteEnding, ExitGoesBackOnceAndEndsTheEventLoop)
{
    EXPECT_EQ(RunLoop([this] { test::MenuItem(*window, "mnuF_Exit")->trigger(); }), 0);
    window->close();
    expectBackOnceAtTheRealTime();
}

class SignalEnding : public PoliteEnding, public testing::WithParamInterface<int> { };

TEST_P(SignalEnding, GoesBackOnceAndEndsTheEventLoop)
{
    const auto notifier = MakeNotifier();
    bind(*notifier);
    // Twice at once, as an impatient user or a shutdown script may send it.
    EXPECT_EQ(RunLoop([] {
        std::raise(GetParam());
        std::raise(GetParam());
    }),
        0);
    window->close();
    expectBackOnceAtTheRealTime();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Signals, SignalEnding, testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });
// clang-format on

// What the platform does when the desktop session ends. QSessionManager has
// no public constructor, so the signal is raised as moc would raise it; the
// bound handler never looks at the manager.
void EmitCommitDataRequest()
{
    const QMetaMethod signal = QMetaMethod::fromSignal(&QGuiApplication::commitDataRequest);
    const QMetaObject* owner = signal.enclosingMetaObject();
    void* unusedManager = nullptr;
    void* arguments[] = {nullptr, &unusedManager};
    QMetaObject::activate(qApp, owner, signal.methodIndex() - owner->methodOffset(), arguments);
}

TEST_F(PoliteEnding, TheSessionsEndGoesBackOnceThenTheWindowMayClose)
{
    const auto notifier = MakeNotifier();
    bind(*notifier);
    EmitCommitDataRequest();
    EXPECT_EQ(backs(), 1);
    EmitCommitDataRequest();
    window->close();
    expectBackOnceAtTheRealTime();
}

TEST_F(PoliteEnding, BindingsEndWithTheirWindow)
{
    {
        const auto notifier = MakeNotifier();
        bind(*notifier);
        EXPECT_FALSE(SignalNotifier::Make().ok()) << "two notifiers at once";
    }
    window.reset();
    EmitCommitDataRequest();  // would reach a destroyed window if the binding outlived it
    EXPECT_EQ(backs(), 0);
    EXPECT_TRUE(SignalNotifier::Make().ok()) << "the notifier's place is not free again";
}

// Back refused at the ending: the window stays, and says why, so that the
// user can try Back again; the way back stays on record.
TEST_F(PoliteEnding, ExitOrCloseWhileBackIsRefusedKeepsTheWindowOpenAndSaysSo)
{
    clock.refuseAuthorize = "Not authorized to set the clock: authorize, or turn on Demo mode.";
    const int code = RunLoop([this] {
        test::MenuItem(*window, "mnuF_Exit")->trigger();
        // Exit did not end the loop if this is the first to.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(42); });
    });
    EXPECT_EQ(code, 42) << "Exit ended the program with the clock away";
    EXPECT_FALSE(window->close()) << "the window closed with the clock away";
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->travel().Slipped());
    EXPECT_EQ(window->controls().status(), texts::kNotEnded + *clock.refuseAuthorize);
    EXPECT_TRUE(recorder.exists());

    clock.refuseAuthorize.reset();  // authorized now: Back, then Exit, ends it
    EXPECT_EQ(RunLoop([this] { test::MenuItem(*window, "mnuF_Exit")->trigger(); }), 0);
    EXPECT_FALSE(window->travel().Slipped());
    EXPECT_FALSE(recorder.exists());
}

TEST_F(PoliteEnding, ASignalWhileBackIsRefusedEndsKeepingTheRecordAndSaysSo)
{
    const auto notifier = MakeNotifier();
    bind(*notifier);
    clock.refuseAuthorize = "Not authorized to set the clock: authorize, or turn on Demo mode.";
    testing::internal::CaptureStderr();
    const int code = RunLoop([] { std::raise(SIGTERM); });
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(window->travel().Slipped());
    EXPECT_TRUE(recorder.exists());
    EXPECT_NE(said.find("still away from the real time"), std::string::npos) << said;
    EXPECT_NE(said.find("next start"), std::string::npos) << said;
}

}  // namespace
}  // namespace velmora
