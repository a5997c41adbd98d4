// A program killed with SIGKILL at any step of a time slip or of Back
// leaves enough on record for the next start to put the machine back as it
// was before the time slip: the clock at the real time and time
// synchronisation on again. Nothing on the machine changes before it is on
// record, and a move the killed program asked for that the service still
// holds is waited for, not doubled. Both programs talk to the fake time
// service on a private bus; the real clock is never set. The fake moves no
// clock, so the clock the service would have moved is worked out from its
// log: the real clock plus every relative setting it took.

#include "core/recovery/reckoning.h"
#include "core/recovery/recovery_recorder.h"
#include "core/recovery/startup_prompt.h"
#include "platform/file_recovery_recorder.h"
#include "platform/system_boot_info.h"
#include "platform/timedated_clock.h"
#include "tests/support/await_clock.h"
#include "tests/support/case_name.h"
#include "tests/support/env_guard.h"
#include "tests/support/fake_time_service.h"
#include "tests/support/recovery_fakes.h"
#include "tests/support/return_errand.h"
#include "tests/support/service_moved_clock.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace velmora {
namespace {

using test::PrintTo;

constexpr int kStartMs = 10'000;  // generous: only a hung program takes this long
constexpr int kRunMs = 60'000;  // the same for a whole time slip and Back
constexpr std::int64_t kToleranceUs = 50'000;

// What the helper is doing when it is stopped: a time slip, the time slip
// and then Back, or the start-up return from the record of a helper killed
// while slipped.
enum class Doing { Slip, Back, Return };

// A case of the table: where the helper is stopped, how (SIGKILL, or
// SIGTERM, the polite end it must carry out itself), whether an
// authorization there takes as long as a password prompt, and whether the
// service holds the move it is stopped at until the next start has looked.
struct Kill {
    const char* name;
    const char* atLine;  // the helper's line after which it is stopped
    Doing doing;
    int signal = SIGKILL;
    bool slowAuthorization = false;
    // Stopped once the service holds the move asked for after atLine, as
    // a password prompt for it would; the move lands only after the next
    // start has found it in flight.
    bool moveInFlight = false;
};

// The service takes this long over every setting and switch of the sync,
// as a user at a password prompt does: the helper is killed while it waits.
constexpr const char* kServiceTakesMs = "1500";
// It exits this long after its last call once nothing waits in it (the real
// one after 30 s): a next start that waits while a move the killed helper
// asked for might still be carried out goes on then.
constexpr const char* kServiceIdlesMs = "8000";

// clang-format off
const Kill kKills[] = {
    {"WhileTheSyncIsSwitchedOff", "step SwitchingSyncOff", Doing::Slip},
    {"WhileTheClockMoves", "step Moving", Doing::Slip},
    {"WhileSlipped", "slipped", Doing::Slip},
    {"WhileBackMovesTheClock", "step Moving", Doing::Back},
    {"WhileBackSwitchesTheSyncOn", "step SwitchingSyncOn", Doing::Back},
    {"WhileTheReturnMovesTheClock", "step Moving", Doing::Return},
    {"WhileTheReturnSwitchesTheSyncOn", "step SwitchingSyncOn", Doing::Return},
    {"WhileTheReturnRemovesItsRecord", "step RemovingRecord", Doing::Return},
    {"EndAskedWhileTheSlipIsAuthorized", "step Authorizing", Doing::Slip, SIGTERM, true},
    {"EndAskedWhileTheReturnIsAuthorized", "step Authorizing", Doing::Return, SIGTERM, true},
    {"EndAskedWhileTheClockMoves", "step Moving", Doing::Slip, SIGTERM},
    {"WhileTheSlipsMoveIsInFlight", "step Moving", Doing::Slip, SIGKILL, false, true},
    {"WhileBacksMoveIsInFlight", "step Moving", Doing::Back, SIGKILL, false, true},
};
// clang-format on

class KilledAtEachStep : public testing::TestWithParam<Kill> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(rig_.startBus(), "");
        ASSERT_EQ(rig_.startService(switches(true)), "");
    }

    QStringList switches(bool syncOn) const
    {
        QStringList all{"--auth-delay-ms", kServiceTakesMs, "--idle-exit-ms", kServiceIdlesMs};
        if (syncOn)
            all << "--ntp";
        if (GetParam().moveInFlight)
            all << "--hold-moves";
        return all;
    }

    // Once the service has exited idle, the bus starts it again at the
    // next call, as it starts systemd's; that finds the sync as the last
    // switch the service made left it.
    void serviceAnswersAgain()
    {
        if (!rig_.service().waitForFinished(0) && rig_.service().state() != QProcess::NotRunning)
            return;
        bool syncOn = true;
        for (const QString& line : log()) {
            if (line.startsWith("SetNTP ") && line.endsWith("-> ok"))
                syncOn = line.startsWith("SetNTP true");
        }
        ASSERT_EQ(rig_.startService(switches(syncOn)), "");
    }

    void TearDown() override
    {
        test::FakeTimeService::Stop(helper_);
        rig_.stop();
    }

    QStringList log() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    std::int64_t movedUs() const { return test::ServiceMovedUs(logPath()); }

    bool syncOn()
    {
        const test::SyncReading sync = test::ReadSync(*std::make_unique<TimedatedClock>(bus_));
        EXPECT_TRUE(sync.result.ok) << sync.result.message;
        return sync.on;
    }

    // Runs the helper until it says `line`, then stops it with the case's
    // signal; a helper asked politely must end by itself.
    void stopAt(const Kill& kill)
    {
        if (kill.doing == Doing::Return) {
            // An earlier run, killed while slipped, left the record to return from.
            ASSERT_NO_FATAL_FAILURE(run({}, Kill{"EarlierRun", "slipped", Doing::Slip}));
            SCOPED_TRACE("the return");
            test::FakeTimeService::Stop(helper_);
        }
        QStringList arguments;
        if (kill.doing == Doing::Back)
            arguments << "--back";
        if (kill.doing == Doing::Return)
            arguments << "--return";
        if (kill.slowAuthorization)
            arguments << "--auth-delay-ms"
                      << "3000";
        ASSERT_NO_FATAL_FAILURE(run(arguments, kill));
    }

    void run(const QStringList& extra, const Kill& kill)
    {
        helper_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper_.start(SLIP_HELPER, QStringList{"--address", address_, "--log", logPath()} + extra);
        // A helper that goes back comes to the line in Back, after "slipped".
        bool passedSlip = false;
        bool atLine = false;
        const auto listen = [&](int waitMs) {
            while (!atLine && (helper_.canReadLine() || helper_.waitForReadyRead(waitMs))) {
                if (!helper_.canReadLine())
                    continue;
                const QByteArray line = helper_.readLine().trimmed();
                atLine = line == kill.atLine && (kill.doing != Doing::Back || passedSlip);
                passedSlip = passedSlip || line == "slipped";
            }
        };
        QElapsedTimer waited;
        waited.start();
        while (!(atLine && !kill.moveInFlight)) {
            ASSERT_LT(waited.elapsed(), kRunMs) << "the helper did not come to " << kill.atLine;
            ASSERT_TRUE(helper_.state() != QProcess::NotRunning || helper_.canReadLine())
                << "the helper stopped before " << kill.atLine;
            listen(kill.moveInFlight ? 20 : kStartMs);
            if (!kill.moveInFlight || !heldMove(20))
                continue;
            // The helper names its move before it asks for it.
            listen(0);
            if (atLine)
                break;
            releaseMove();
        }
        ::kill(static_cast<pid_t>(helper_.processId()), kill.signal);
        // A polite end may wait for the service's answer, and go back first.
        ASSERT_TRUE(helper_.waitForFinished(kill.signal == SIGKILL ? kStartMs : 60'000));
        if (kill.signal != SIGKILL) {
            EXPECT_EQ(helper_.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(helper_.exitCode(), 0);
        }
    }

    QString logPath() const { return rig_.logPath(); }

    // Whether the service says within waitMs that it holds a move.
    bool heldMove(int waitMs)
    {
        QProcess& service = rig_.service();
        while (service.canReadLine() || service.waitForReadyRead(waitMs)) {
            if (service.canReadLine() && service.readLine().startsWith("held"))
                return true;
        }
        return false;
    }

    void releaseMove()
    {
        rig_.service().write("release\n");
        rig_.service().waitForBytesWritten(kStartMs);
    }

    test::TzGuard zone_{"America/New_York"};
    test::StateDirGuard state_;
    test::FakeTimeService rig_{QStringLiteral("recovery-test")};
    const QDBusConnection& bus_ = rig_.bus();
    const QString& address_ = rig_.address();
    QProcess helper_;
};

TEST_P(KilledAtEachStep, TheNextStartLeavesClockAndSyncAsTheyWereBeforeTheSlip)
{
    const Kill& kill = GetParam();
    ASSERT_NO_FATAL_FAILURE(stopAt(kill));
    if (kill.signal == SIGTERM && kill.doing == Doing::Slip
        && std::string(kill.atLine) == "step Authorizing") {
        // Nothing had changed: nothing was set, and no second jump undoes anything.
        EXPECT_FALSE(log().join('\n').contains("SetTime")) << log().join('\n').toStdString();
        EXPECT_FALSE(log().join('\n').contains("SetNTP")) << log().join('\n').toStdString();
    }
    // What the service still had in hand when the helper died, it finishes:
    // the real service does too. A move in flight is held until the next
    // start has found it so.
    if (!kill.moveInFlight)
        QThread::msleep(std::stoi(kServiceTakesMs) + 500);

    // The next start, as the window's: while the move may still land it
    // asks nothing and looks again; then the record, if any, leads back.
    SystemBootInfo boot;
    const FileRecoveryRecorder recorder(state_.recordFile(), boot);
    test::ServiceMovedClock clock(bus_, logPath());
    RecoveryRecorder::Found found;
    const auto look = [&] {
        found = recorder.find();
        Circumstances now;
        if (found.state == RecoveryRecorder::Found::State::Usable)
            now = Observe(clock, recorder, found.record);
        return StartupRecoveryPrompt(true, found, recorder.file(), now);
    };
    StartupPrompt prompt = look();
    if (kill.moveInFlight) {
        // The record names the service that holds the move.
        const std::string& carrier = found.record.carrier;
        EXPECT_EQ(carrier.substr(0, carrier.find(':')), std::to_string(rig_.service().processId()))
            << carrier;
        const std::string askedWhenKilled = log().join('\n').toStdString();
        for (int again = 0; again < 3; ++again, prompt = look()) {
            ASSERT_EQ(prompt.kind, StartupPrompt::Kind::Waiting)
                << "the next start did not wait for the move in flight: " << prompt.text;
        }
        EXPECT_EQ(log().join('\n').toStdString(), askedWhenKilled)
            << "the service was asked to set something while the old move could still land";
        // The orphaned move lands.
        releaseMove();
    }
    QElapsedTimer waited;
    waited.start();
    while (prompt.kind == StartupPrompt::Kind::Waiting && waited.elapsed() < 60'000) {
        QThread::msleep(100);
        prompt = look();
    }
    ASSERT_NE(prompt.kind, StartupPrompt::Kind::Waiting)
        << "the next start still waits for " << found.record.carrier << "\n"
        << log().join('\n').toStdString();
    ASSERT_NE(prompt.kind, StartupPrompt::Kind::Warning) << prompt.text;
    if (kill.moveInFlight) {
        // The slip's move took the clock away; Back's brought it back.
        EXPECT_EQ(prompt.reckoning.verdict,
            kill.doing == Doing::Back ? Reckoning::Verdict::Right : Reckoning::Verdict::Away)
            << log().join('\n').toStdString();
    }
    if (prompt.kind == StartupPrompt::Kind::Question) {
        EXPECT_TRUE(found.record.syncWasOn) << "the record does not know the sync was on";
        ASSERT_NO_FATAL_FAILURE(serviceAnswersAgain());
        test::ReturnErrand errand(clock, &recorder);
        errand.start(found.record, prompt.reckoning);
        waited.restart();
        while (!errand.outcome && waited.elapsed() < 60'000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
            // The service holds the return's own move too.
            if (kill.moveInFlight && heldMove(0))
                releaseMove();
        }
        ASSERT_TRUE(errand.outcome) << "the recovery did not end";
        EXPECT_TRUE(errand.told().ok) << errand.told().message;
    }
    EXPECT_FALSE(recorder.exists());
    ASSERT_NO_FATAL_FAILURE(serviceAnswersAgain());
    EXPECT_LE(std::llabs(movedUs()), kToleranceUs) << log().join('\n').toStdString();
    EXPECT_TRUE(syncOn()) << log().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledAtEachStep, testing::ValuesIn(kKills),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
