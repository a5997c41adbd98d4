// A program killed with SIGKILL while slipped leaves its record behind, and
// the next start's recovery brings the clock back to the real time and
// switches time synchronisation on again. Both programs talk to the fake
// time service on a private bus; the real clock is never set. Since the
// fake service moves no clock, the system clock still holds the real time:
// the next start finds it right already, and a move it is made to send
// anyway (as for a clock the service had moved) is the kept real time
// minus the clock's reading, which must come out as nothing.

#include "core/recovery_record.h"
#include "platform/system_boot_info.h"
#include "platform/timedated_clock.h"
#include "tests/clock/tz_guard.h"
#include "tests/recovery/recovery_fakes.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>

namespace velmora {
namespace {

constexpr int kStartMs = 10'000;  // generous: only a hung program takes this long
constexpr std::int64_t kToleranceUs = 50'000;

std::int64_t RealtimeMicros()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

void Stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(kStartMs))
        process.kill();
    process.waitForFinished(kStartMs);
}

class KilledWhileSlipped : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        daemon_.start("dbus-daemon", {"--config-file=" PRIVATE_BUS_CONFIG, "--print-address", "--nofork"});
        ASSERT_TRUE(daemon_.waitForReadyRead(kStartMs)) << "dbus-daemon did not start";
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        bus_ = QDBusConnection::connectToBus(address_, QStringLiteral("recovery-test"));
        ASSERT_TRUE(bus_.isConnected());

        service_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        service_.start(FAKE_TIMEDATED, {"--address", address_, "--log", logPath(), "--ntp"});
        ASSERT_TRUE(service_.waitForStarted(kStartMs));
        for (int waited = 0; !bus_.interface()->isServiceRegistered("org.freedesktop.timedate1"); waited += 20) {
            ASSERT_LT(waited, kStartMs) << "the fake time service did not appear";
            QThread::msleep(20);
        }
    }

    void TearDown() override
    {
        Stop(helper_);
        bus_ = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("recovery-test"));
        Stop(service_);
        Stop(daemon_);
    }

    QStringList log() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // The amount of the last relative setting at or after line `from`: the
    // move, which follows the zero that only asks for authorization.
    static std::optional<std::int64_t> RelativeSetting(const QStringList& lines, int from)
    {
        std::optional<std::int64_t> amount;
        for (int i = from; i < lines.size(); ++i) {
            const QStringList words = lines[i].split(' ');
            if (words.size() > 2 && words[0] == "SetTime" && words[2] == "relative")
                amount = words[1].toLongLong();
        }
        return amount;
    }

    QString logPath() const { return dir_.filePath("calls.log"); }

    test::TzGuard zone_{GetParam()};
    test::StateDirGuard state_;
    QTemporaryDir dir_;
    QProcess daemon_;
    QProcess service_;
    QProcess helper_;
    QString address_;
    QDBusConnection bus_{QString()};
};

TEST_P(KilledWhileSlipped, LeavesARecordAndTheNextStartReturnsToTheRealTime)
{
    helper_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper_.start(SLIP_HELPER, {"--address", address_});
    ASSERT_TRUE(helper_.waitForReadyRead(kStartMs)) << "the helper did not slip";
    ASSERT_EQ(helper_.readLine().trimmed(), "slipped");
    ::kill(static_cast<pid_t>(helper_.processId()), SIGKILL);
    ASSERT_TRUE(helper_.waitForFinished(kStartMs));
    EXPECT_EQ(helper_.exitStatus(), QProcess::CrashExit);

    const QStringList slipLog = log();
    const std::optional<std::int64_t> slippedBy = RelativeSetting(slipLog, 0);
    ASSERT_TRUE(slippedBy) << slipLog.join('\n').toStdString();
    const std::int64_t slippedTo = RealtimeMicros() + *slippedBy;
    // 4 July 1990 is 647,049,600 s after the epoch at 00:00 UTC; give or take its zone.
    EXPECT_GT(slippedTo, 646'963'200'000'000) << "the helper's time slip did not go to 4 July 1990";
    EXPECT_LT(slippedTo, 647'222'400'000'000) << "the helper's time slip did not go to 4 July 1990";
    EXPECT_EQ(slipLog.first(), "SetNTP false interactive -> ok");

    // The next start.
    SystemBootInfo boot;
    const RecoveryRecorder recorder(state_.recordFile(), boot);
    const RecoveryRecorder::Found found = recorder.find();
    ASSERT_EQ(found.state, RecoveryRecorder::Found::State::Usable) << found.problem;
    EXPECT_TRUE(found.record.syncWasOn);
    EXPECT_EQ(found.record.bootId, boot.bootId());

    EXPECT_EQ(found.record.phase, SlipPhase::Slipped);

    TimedatedClock clock(bus_);
    const Circumstances now{clock.readUtc(), clock.bootTimeNs(), boot.bootId(), std::nullopt};
    Reckoning reckoning = Reckon(found.record, now);
    EXPECT_EQ(reckoning.verdict, Reckoning::Verdict::Right) << "the fake service moved no clock";
    EXPECT_LE(std::llabs(reckoning.realUtc - now.clockUtc), kToleranceUs);
    reckoning.verdict = Reckoning::Verdict::Away;  // as if the service had moved it
    const std::optional<std::string> trouble = RecoverFromRecord(clock, recorder, found.record, reckoning);
    ASSERT_FALSE(trouble) << *trouble;

    const QStringList all = log();
    const std::optional<std::int64_t> returnedBy = RelativeSetting(all, slipLog.size());
    ASSERT_TRUE(returnedBy) << all.join('\n').toStdString();
    EXPECT_LE(std::llabs(*returnedBy), kToleranceUs);
    EXPECT_EQ(all.last(), "SetNTP true interactive -> ok");
    EXPECT_FALSE(recorder.exists());
}

INSTANTIATE_TEST_SUITE_P(Zones, KilledWhileSlipped, testing::Values("UTC", "America/New_York"),
                         [](const auto& info) {
                             // "Europe/Berlin" names its case "Berlin".
                             const std::string zone = info.param;
                             return zone.substr(zone.find('/') + 1);
                         });

}  // namespace
}  // namespace velmora
