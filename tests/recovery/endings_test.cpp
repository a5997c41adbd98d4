// Every polite way the program ends goes back to the real time first, and
// only once: the window closed, File > Exit, SIGTERM, SIGINT and SIGHUP,
// and the desktop session's end. The real window runs on the offscreen
// platform with a fake clock; the signals are raised in this process and
// reach the window through the same notifier and bindings as in main.

#include "platform/signal_notifier.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/recording_sound_player.h"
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

namespace velmora {
namespace {

constexpr int kGuardMs = 20'000;  // only a hung event loop takes this long

class Ending : public testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<Form1>(clock, player, QStringLiteral("/opt/velmora"));
        window->show();
        window->action(Control::mnuF_DemoMode)->trigger();  // Demo mode off: the fake clock is set
        window->tenKey(1)->click();
        window->tenKey(1)->click();
        window->cmdStart()->click();
        ASSERT_TRUE(window->controls().slipped()) << window->controls().status();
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
        EXPECT_FALSE(window->controls().slipped());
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

    FakeClock clock{46204.5};
    RecordingSoundPlayer player;
    std::unique_ptr<Form1> window;
};

TEST_F(Ending, ClosingTheWindowGoesBackOnce)
{
    window->close();
    window->close();
    window->leaveTimeSlip();
    expectBackOnceAtTheRealTime();
}

TEST_F(Ending, ExitGoesBackOnceAndEndsTheEventLoop)
{
    EXPECT_EQ(RunLoop([this] { window->mnuF_Exit()->trigger(); }), 0);
    window->close();
    expectBackOnceAtTheRealTime();
}

class SignalEnding : public Ending, public testing::WithParamInterface<int> {};

TEST_P(SignalEnding, GoesBackOnceAndEndsTheEventLoop)
{
    SignalNotifier notifier;
    BindPoliteEndings(*qApp, notifier, *window, [this] { window->leaveTimeSlip(); });
    // Twice at once, as an impatient user or a shutdown script may send it.
    EXPECT_EQ(RunLoop([] {
                  std::raise(GetParam());
                  std::raise(GetParam());
              }),
              0);
    window->close();
    expectBackOnceAtTheRealTime();
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEnding, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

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

TEST_F(Ending, TheSessionsEndGoesBackOnceThenTheWindowMayClose)
{
    SignalNotifier notifier;
    BindPoliteEndings(*qApp, notifier, *window, [this] { window->leaveTimeSlip(); });
    EmitCommitDataRequest();
    EXPECT_EQ(backs(), 1);
    EmitCommitDataRequest();
    window->close();
    expectBackOnceAtTheRealTime();
}

TEST_F(Ending, BindingsEndWithTheirWindow)
{
    {
        SignalNotifier notifier;
        BindPoliteEndings(*qApp, notifier, *window, [this] { window->leaveTimeSlip(); });
    }
    window.reset();
    EmitCommitDataRequest();  // would reach a destroyed window if the binding outlived it
    EXPECT_EQ(backs(), 0);
    SignalNotifier another;   // and the notifier's place is free again
}

}  // namespace
}  // namespace velmora
