// A program killed with SIGKILL at any step of a time slip or of Back
// leaves enough on record for the next start to put the machine back as it
// was before the time slip: the clock at the real time and time
// synchronisation on again. Nothing on the machine changes before it is on
// record. Both programs talk to the fake time service on a private bus; the
// real clock is never set. The fake moves no clock, so the clock the
// service would have moved is worked out from its log: the real clock plus
// every relative setting it took.

#include "core/recovery/reckoning.h"
#include "core/recovery/recovery_recorder.h"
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
constexpr std::int64_t kToleranceUs = 50'000;

// What the helper is doing when it is stopped: a time slip, the time slip
// and then Back, or the start-up return from the record of a helper killed
// while slipped.
enum class Doing { Slip, Back, Return };

// A case of the table: where the helper is stopped, how (SIGKILL, or
// SIGTERM, the polite end it must carry out itself), and whether an
// authorization there takes as long as a password prompt.
struct Kill {
    const char* name;
    const char* atLine;  // the helper's line after which it is stopped
    Doing doing;
    int signal = SIGKILL;
    bool slowAuthorization = false;
};

// The service takes this long over every setting and switch of the sync,
// as a user at a password prompt does: the helper is killed while it waits.
constexpr const char* kServiceTakesMs = "1500";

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
};
// clang-format on

class KilledAtEachStep : public testing::TestWithParam<Kill> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(rig_.startBus(), "");
        ASSERT_EQ(rig_.startService({"--ntp", "--auth-delay-ms", kServiceTakesMs}), "");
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
        for (;;) {
            while (!helper_.canReadLine())
                ASSERT_TRUE(helper_.waitForReadyRead(kStartMs))
                    << "the helper stopped before " << kill.atLine;
            const QByteArray line = helper_.readLine().trimmed();
            if (line == kill.atLine && (kill.doing != Doing::Back || passedSlip))
                break;
            passedSlip = passedSlip || line == "slipped";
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

    test::TzGuard zone_{"America/New_York"};
    test::StateDirGuard state_;
    test::FakeTimeService rig_{QStringLiteral("recovery-test")};
    const QDBusConnection& bus_ = rig_.bus();
    const QString& address_ = rig_.address();
    QProcess helper_;
};

TEST_P(KilledAtEachStep, TheNextStartLeavesClockAndSyncAsTheyWereBeforeTheSlip)
{
    ASSERT_NO_FATAL_FAILURE(stopAt(GetParam()));
    if (GetParam().signal == SIGTERM && GetParam().doing == Doing::Slip
        && std::string(GetParam().atLine) == "step Authorizing") {
        // Nothing had changed: nothing was set, and no second jump undoes anything.
        EXPECT_FALSE(log().join('\n').contains("SetTime")) << log().join('\n').toStdString();
        EXPECT_FALSE(log().join('\n').contains("SetNTP")) << log().join('\n').toStdString();
    }
    // What the service still had in hand when the helper died, it finishes:
    // the real service does too.
    QThread::msleep(std::stoi(kServiceTakesMs) + 500);

    // The next start: the record, if any, leads back.
    SystemBootInfo boot;
    const FileRecoveryRecorder recorder(state_.recordFile(), boot);
    const RecoveryRecorder::Found found = recorder.find();
    ASSERT_NE(found.state, RecoveryRecorder::Found::State::Damaged) << found.problem;
    if (found.state == RecoveryRecorder::Found::State::Usable) {
        EXPECT_TRUE(found.record.syncWasOn) << "the record does not know the sync was on";
        test::ServiceMovedClock clock(bus_, logPath());
        const Circumstances now{clock.readUtc(), clock.bootTimeNs(), boot.bootId(), std::nullopt};
        const Reckoning reckoning = Reckon(found.record, now);
        ASSERT_NE(reckoning.verdict, Reckoning::Verdict::Unknown) << reckoning.why;
        test::ReturnErrand errand(clock, &recorder);
        errand.start(found.record, reckoning);
        QElapsedTimer waited;
        waited.start();
        while (!errand.outcome && waited.elapsed() < 60'000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        ASSERT_TRUE(errand.outcome) << "the recovery did not end";
        EXPECT_TRUE(errand.told().ok) << errand.told().message;
    }
    EXPECT_FALSE(recorder.exists());
    EXPECT_LE(std::llabs(movedUs()), kToleranceUs) << log().join('\n').toStdString();
    EXPECT_TRUE(syncOn()) << log().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledAtEachStep, testing::ValuesIn(kKills),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
