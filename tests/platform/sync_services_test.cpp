// Which sync service runs and whether the time service can switch it, asked
// of a stand-in for systemd's service manager on a private bus, with the
// time service's lists in temporary directories (the program passes the
// system's). The stand-in refuses every call but the two questions, so a
// test sees that nothing was loaded or started.

#include "platform/sync_services.h"

#include "tests/support/case_name.h"
#include "tests/support/fake_time_service.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace velmora {

void PrintTo(const SyncService& service, std::ostream* os)
{
    *os << service.name << " (" << service.unit << (service.switchable ? ", switchable)" : ")");
}

namespace {

using test::PrintTo;
using namespace std::chrono_literals;

// One *.list file: in etc, run or usr; without text, a link to /dev/null.
struct ListFile {
    const char* dir;
    const char* name;
    const char* text;
};

const ListFile kTimesyncdList{"usr", "80-systemd-timesync.list",
    "# This file is part of systemd.\n\nsystemd-timesyncd.service\n"};

class SyncServicesTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(rig_.startBus(), "");
        ASSERT_TRUE(dirs_.isValid());
        for (const char* dir : {"etc", "run", "usr"})
            ASSERT_TRUE(QDir(dirs_.path()).mkpath(dir));
    }

    void TearDown() override { test::FakeTimeService::Stop(manager_); }

    // Starts the stand-in with these loaded units, or fails the test.
    void startManager(const QStringList& units)
    {
        QStringList arguments{"--address", rig_.address(), "--log", dirs_.filePath("manager.log")};
        for (const QString& unit : units)
            arguments << "--unit" << unit;
        manager_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        manager_.start(FAKE_SERVICE_MANAGER, arguments);
        ASSERT_TRUE(manager_.waitForStarted(test::FakeTimeService::kStartMs));
        for (int waited = 0;
             !rig_.bus().interface()->isServiceRegistered("org.freedesktop.systemd1");
             waited += 20) {
            ASSERT_LT(waited, test::FakeTimeService::kStartMs) << "the stand-in did not appear";
            QThread::msleep(20);
        }
    }

    void write(const ListFile& list)
    {
        const QString path = QDir(dirs_.filePath(list.dir)).filePath(list.name);
        if (!list.text) {
            ASSERT_TRUE(QFile::link("/dev/null", path));
            return;
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(list.text);
    }

    std::vector<std::filesystem::path> listDirs() const
    {
        std::vector<std::filesystem::path> dirs;
        for (const char* dir : {"etc", "run", "usr"})
            dirs.emplace_back(dirs_.filePath(dir).toStdString());
        return dirs;
    }

    SyncServicesReport read() { return ReadSyncServices(rig_.bus(), listDirs(), 5s); }

    QStringList managerLog() const
    {
        QFile file(dirs_.filePath("manager.log"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    test::FakeTimeService rig_{
        QStringLiteral("sync-services-test-%1").arg(reinterpret_cast<quintptr>(this))};
    QTemporaryDir dirs_;
    QProcess manager_;
};

struct Running {
    const char* name;
    QStringList units;  // loaded: ID=STATE[,ALIAS...]
    std::vector<ListFile> lists;
    std::vector<SyncService> running;
    const char* refusal;  // part of the refusal; none: the slip may go
};

// clang-format off
const Running kRunning[] = {
    {"Timesyncd", {"systemd-timesyncd.service=active"}, {kTimesyncdList},
        {{"systemd-timesyncd", "systemd-timesyncd.service", true}}, nullptr},
    {"ChronyUnlisted", {"chrony.service=active", "systemd-timesyncd.service=inactive"}, {kTimesyncdList},
        {{"chrony", "chrony.service", false}},
        "chrony is running and the time service cannot switch it off: stop it first (systemctl stop chrony.service)"},
    {"ChronyListedUnderItsAlias", {"chrony.service=active,chronyd.service"},
        {kTimesyncdList, {"usr", "50-chronyd.list", "chronyd.service\n"}},
        {{"chrony", "chrony.service", true}}, nullptr},
    {"NtpsecAnsweringToNtp", {"ntpsec.service=active,ntp.service"}, {kTimesyncdList},
        {{"ntpd", "ntpsec.service", false}}, "ntpd is running"},
    {"OpenntpdStarting", {"openntpd.service=activating"}, {}, {{"openntpd", "openntpd.service", false}},
        "openntpd is running"},
    {"StoppedOnesDoNotCount", {"chrony.service=failed", "systemd-timesyncd.service=inactive"},
        {kTimesyncdList}, {}, nullptr},
    {"ListMaskedByAnEmptyFile", {"chrony.service=active"},
        {{"usr", "50-chrony.list", "chrony.service\n"}, {"etc", "50-chrony.list", ""}},
        {{"chrony", "chrony.service", false}}, "chrony is running"},
    {"ListMaskedByALinkToDevNull", {"chrony.service=active"},
        {{"usr", "50-chrony.list", "chrony.service\n"}, {"run", "50-chrony.list", nullptr}},
        {{"chrony", "chrony.service", false}}, "chrony is running"},
    {"ListReplacedInEtc", {"chrony.service=active"},
        {{"usr", "50-chrony.list", "chrony.service\n"}, {"etc", "50-chrony.list", "# not here\n"}},
        {{"chrony", "chrony.service", false}}, "chrony is running"},
    {"ListAddedInRun", {"chrony.service=active"},
        {kTimesyncdList, {"run", "60-chrony.list", "  chrony.service  \n"}},
        {{"chrony", "chrony.service", true}}, nullptr},
    {"TheOneThatCannotBeSwitchedFirst",
        {"systemd-timesyncd.service=active", "ntp.service=active"}, {kTimesyncdList},
        {{"systemd-timesyncd", "systemd-timesyncd.service", true}, {"ntpd", "ntp.service", false}},
        "ntpd is running"},
    {"AListedServiceOfItsOwn", {"ptp-sync.service=active"},
        {{"usr", "70-ptp.list", "ptp-sync.service\n"}}, {{"ptp-sync", "ptp-sync.service", true}},
        nullptr},
};
// clang-format on

class SyncServicesRunning : public SyncServicesTest,
                            public testing::WithParamInterface<Running> { };

TEST_P(SyncServicesRunning, AreFoundWithoutLoadingOrStartingAnything)
{
    for (const ListFile& list : GetParam().lists)
        write(list);
    startManager(GetParam().units);
    const SyncServicesReport report = read();
    EXPECT_TRUE(report.serviceManager);
    EXPECT_EQ(report.running, GetParam().running);
    const std::optional<std::string> refusal = SlipRefusal(report);
    if (GetParam().refusal) {
        ASSERT_TRUE(refusal);
        EXPECT_NE(refusal->find(GetParam().refusal), std::string::npos) << *refusal;
        EXPECT_EQ(refusal->find('\n'), std::string::npos);
    } else {
        EXPECT_FALSE(refusal) << *refusal;
    }
    for (const QString& call : managerLog())
        EXPECT_TRUE(call.startsWith("GetUnit ") || call.startsWith("GetAll "))
            << call.toStdString();
}

INSTANTIATE_TEST_SUITE_P(SyncServices, SyncServicesRunning, testing::ValuesIn(kRunning),
    [](const auto& info) { return std::string(info.param.name); });

// What answers is reported as it is; without systemd, which sync service
// runs is not known, and a slip is not refused for it.
TEST_F(SyncServicesTest, SaysWhatAnswers)
{
    SyncServicesReport report = read();
    EXPECT_FALSE(report.timeService);
    EXPECT_FALSE(report.polkit);
    EXPECT_FALSE(report.serviceManager);
    EXPECT_TRUE(report.running.empty());
    EXPECT_FALSE(SlipRefusal(report));

    ASSERT_EQ(rig_.startService({}), "");
    startManager({});
    report = read();
    EXPECT_TRUE(report.timeService);
    EXPECT_FALSE(report.polkit);
    EXPECT_TRUE(report.serviceManager);
    EXPECT_TRUE(report.running.empty());
}

// The order in which the time service takes the units, which decides the
// one it starts when the sync is switched on: the files by name across the
// directories, each name from the first directory that has it.
TEST_F(SyncServicesTest, ListsAreReadInTheTimeServicesOrder)
{
    for (const ListFile& list : std::vector<ListFile>{
             {"usr", "80-systemd-timesync.list", "systemd-timesyncd.service\n"},
             {"usr", "50-chrony.list", "chrony.service\n"},
             {"etc", "50-chrony.list",
                 "# the administrator's own\nntpsec.service\nchrony.service\n"},
             {"run", "90-more.list", "ptp-sync.service\nntpsec.service\n"},
             {"usr", "not-a-list.conf", "openntpd.service\n"},
         })
        write(list);
    EXPECT_EQ(NtpUnitList(listDirs()),
        (std::vector<std::string>{
            "ntpsec.service", "chrony.service", "systemd-timesyncd.service", "ptp-sync.service"}));
}

}  // namespace
}  // namespace velmora
