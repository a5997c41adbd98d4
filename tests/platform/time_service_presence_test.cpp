// Whether the time service is on the bus, as start-up decides it for a
// process that may set the clock: only the bus is asked, so a service that
// is there but slow, or one the bus would start on demand, is found without
// being called, and a bus that does not answer leaves it unknown within the
// limit. Each case has a private bus of its own; the start-up form (a child
// process before any thread) is run through a small program that has no
// thread either, with its system bus pointed at the private one.

#include "platform/time_service_presence.h"
#include "tests/support/fake_time_service.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <functional>

namespace velmora {
namespace {

using namespace std::chrono_literals;

const char* Name(TimeServicePresence presence)
{
    switch (presence) {
    case TimeServicePresence::OnBus:
        return "on-bus";
    case TimeServicePresence::Absent:
        return "absent";
    case TimeServicePresence::Unknown:
        return "unknown";
    }
    return "?";
}

// A private bus whose configuration also names a directory of services it
// may start on demand, with the time service among them: started, it only
// leaves a file behind.
class Rig {
public:
    explicit Rig(const QString& connection)
        : bus(connection)
    {
    }

    std::string startActivatableBus()
    {
        QFile base(QStringLiteral(PRIVATE_BUS_CONFIG));
        if (!base.open(QIODevice::ReadOnly))
            return "the private bus's configuration cannot be read";
        QString config = QString::fromUtf8(base.readAll());
        config.replace(QStringLiteral("</busconfig>"),
            QStringLiteral("<servicedir>%1</servicedir>\n</busconfig>").arg(dir.path()));
        QFile configFile(dir.filePath(QStringLiteral("bus.conf")));
        QFile service(dir.filePath(QStringLiteral("org.freedesktop.timedate1.service")));
        if (!configFile.open(QIODevice::WriteOnly) || !service.open(QIODevice::WriteOnly))
            return "the bus's files cannot be written";
        configFile.write(config.toUtf8());
        service.write(QStringLiteral("[D-BUS Service]\nName=org.freedesktop.timedate1\n"
                                     "Exec=/bin/sh -c \"touch %1\"\n")
                          .arg(startedMark())
                          .toUtf8());
        configFile.close();
        service.close();
        return bus.startBus(configFile.fileName());
    }

    QString startedMark() const { return dir.filePath(QStringLiteral("started")); }

    QTemporaryDir dir;
    test::FakeTimeService bus;
};

struct PresenceCase {
    const char* name;
    // Sets up the rig; empty, or why the case cannot run.
    std::function<std::string(Rig&)> prepare;
    TimeServicePresence expected;
};

// clang-format off
const PresenceCase kPresences[] = {
    {"NoServiceOnTheBus", [](Rig& rig) { return rig.bus.startBus(); }, TimeServicePresence::Absent},
    {"ServiceRunning",
     [](Rig& rig) {
         const std::string bus = rig.bus.startBus();
         return bus.empty() ? rig.bus.startService({}) : bus;
     },
     TimeServicePresence::OnBus},
    {"ServiceStartedOnDemand", [](Rig& rig) { return rig.startActivatableBus(); },
     TimeServicePresence::OnBus},
    {"BusThatDoesNotAnswer",
     [](Rig& rig) {
         const std::string bus = rig.bus.startBus();
         if (bus.empty())
             ::kill(static_cast<pid_t>(rig.bus.daemon().processId()), SIGSTOP);
         return bus;
     },
     TimeServicePresence::Unknown},
};
// clang-format on

class TimeServicePresenceTest : public testing::TestWithParam<PresenceCase> {
protected:
    void TearDown() override
    {
        if (rig_.bus.daemon().state() != QProcess::NotRunning)
            ::kill(static_cast<pid_t>(rig_.bus.daemon().processId()), SIGCONT);
    }

    Rig rig_{QStringLiteral("presence-%1").arg(reinterpret_cast<quintptr>(this))};
};

TEST_P(TimeServicePresenceTest, IsFoundByAskingTheBusAlone)
{
    const PresenceCase& c = GetParam();
    ASSERT_EQ(c.prepare(rig_), "");
    EXPECT_STREQ(Name(FindTimeService(rig_.bus.bus(), 500ms)), Name(c.expected));
    EXPECT_TRUE(rig_.bus.log().empty()) << "the service was called";
    // A service started by the question would have left its mark by now.
    QThread::msleep(300);
    EXPECT_FALSE(QFile::exists(rig_.startedMark())) << "asking started the service";
}

INSTANTIATE_TEST_SUITE_P(Bus, TimeServicePresenceTest, testing::ValuesIn(kPresences),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimeServicePresenceNoBus, IsAbsent)
{
    EXPECT_STREQ(
        Name(FindTimeService(QDBusConnection(QStringLiteral("no-such-bus")), 500ms)), "absent");
}

// The form start-up uses: asked in a child process, bounded even when the
// bus never answers, and told back through the child's exit.
class TimeServiceOnSystemBusTest : public testing::TestWithParam<PresenceCase> {
protected:
    void TearDown() override
    {
        if (rig_.bus.daemon().state() != QProcess::NotRunning)
            ::kill(static_cast<pid_t>(rig_.bus.daemon().processId()), SIGCONT);
    }

    std::string probe(const QString& address)
    {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address);
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(PRESENCE_PROBE), {QStringLiteral("500")});
        if (!program.waitForFinished(30'000)) {
            program.kill();
            program.waitForFinished();
            return "the probe did not end";
        }
        return program.readAllStandardOutput().trimmed().toStdString();
    }

    Rig rig_{QStringLiteral("system-presence-%1").arg(reinterpret_cast<quintptr>(this))};
};

TEST_P(TimeServiceOnSystemBusTest, IsToldByTheChildProcess)
{
    const PresenceCase& c = GetParam();
    ASSERT_EQ(c.prepare(rig_), "");
    EXPECT_EQ(probe(rig_.bus.address()), Name(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Child, TimeServiceOnSystemBusTest, testing::ValuesIn(kPresences),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimeServiceOnSystemBusNoBus, IsAbsent)
{
    QTemporaryDir dir;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
        QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-socket")));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(PRESENCE_PROBE), {QStringLiteral("500")});
    ASSERT_TRUE(program.waitForFinished(30'000));
    EXPECT_EQ(program.readAllStandardOutput().trimmed().toStdString(), "absent");
}

}  // namespace
}  // namespace velmora
