// How much privilege Velmora keeps: CAP_SYS_TIME given up from every set
// it can be held in, and a copy started with raised privileges refused
// before it does anything. The clock is never set: the first test only
// reads /proc/self/status in a child process, and the copy in the second
// runs with an empty bounding set, so it could not gain a capability if it tried.

#include "platform/privilege.h"
#include "tests/support/child_process.h"
#include "tests/support/recovery_fakes.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace velmora {
namespace {

// The capability sets of this process, by their names in /proc/self/status.
std::map<std::string, unsigned long long> CapabilitySets()
{
    std::map<std::string, unsigned long long> sets;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Cap", 0) != 0)
            continue;
        const std::size_t colon = line.find(':');
        sets[line.substr(0, colon)] = std::stoull(line.substr(colon + 1), nullptr, 16);
    }
    return sets;
}

TEST(SetClockCapability, IsGoneFromEverySetOnceDropped)
{
    if (!test::HasCapability(CAP_SYS_TIME))
        GTEST_SKIP() << "this process does not hold CAP_SYS_TIME, so there is nothing to drop";
    test::ChildReport report = test::InChild([](test::ChildReport& r) {
        const unsigned long long bit = 1ULL << CAP_SYS_TIME;
        const unsigned long long sysAdmin = 1ULL << CAP_SYS_ADMIN;
        const bool hadAdmin = (CapabilitySets()["CapEff"] & sysAdmin) != 0;
        const Result dropped = DropSetClockCapability();
        r["dropped"] = dropped.ok ? "yes" : dropped.message;
        for (const auto& [name, set] : CapabilitySets())
            r[name] = (set & bit) ? "holds CAP_SYS_TIME" : "";
        r["others"] = !hadAdmin || (CapabilitySets()["CapEff"] & sysAdmin) ? "kept" : "lost";
    });
    ASSERT_TRUE(report.died.empty()) << report.died;
    EXPECT_EQ(report["dropped"], "yes");
    for (const char* set : {"CapEff", "CapPrm", "CapInh", "CapBnd", "CapAmb"})
        EXPECT_EQ(report[set], "") << set;
    EXPECT_EQ(report["others"], "kept") << "more than CAP_SYS_TIME went";
    EXPECT_TRUE(test::HasCapability(CAP_SYS_TIME)) << "the test process itself lost it";
}

// A copy of the program made set-user-id to nobody: started by root, the
// kernel runs it in secure mode, as it would with a file capability.
// Why a set-user-id copy cannot be made and started here; empty when it can.
std::string CannotStartASetUserIdCopy()
{
    std::string missing;
    for (const auto& [cap, name] : {std::pair{CAP_CHOWN, "CAP_CHOWN (to give the copy to nobody)"},
             std::pair{CAP_FOWNER, "CAP_FOWNER (to make nobody's copy set-user-id)"},
             std::pair{CAP_SETPCAP, "CAP_SETPCAP (to empty the bounding set)"}}) {
        if (!test::HasCapability(cap))
            missing += std::string(missing.empty() ? "" : ", ") + name;
    }
    if (!missing.empty())
        return "this process lacks " + missing;
    if (getuid() == 65534)
        return "the test runs as nobody, whom the copy is made set-user-id to: nothing would "
               "change";
    struct statvfs place { };
    if (statvfs(VELMORA_TEST_TEMP_DIR, &place) == 0 && (place.f_flag & ST_NOSUID) != 0)
        return VELMORA_TEST_TEMP_DIR " is on a file system mounted nosuid";
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        return "setpriv is not installed";
    return {};
}

TEST(RaisedPrivileges, AreRefusedBeforeTheWindowToolkitStarts)
{
    if (const std::string why = CannotStartASetUserIdCopy(); !why.empty())
        GTEST_SKIP() << "a set-user-id copy cannot be started: " << why;
    QTemporaryDir temp(QStringLiteral(VELMORA_TEST_TEMP_DIR "/setuid-XXXXXX"));
    ASSERT_TRUE(temp.isValid());
    chmod(temp.path().toLocal8Bit().constData(), 0755);
    const QString copy = temp.filePath(QStringLiteral("velmora"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_BINARY), copy));
    // A permission the capabilities above do not tell of (a user namespace
    // without nobody, say) is missing too.
    if (chown(copy.toLocal8Bit().constData(), 65534, 65534) != 0)
        GTEST_SKIP() << "the copy cannot be given to nobody: " << std::strerror(errno);
    if (chmod(copy.toLocal8Bit().constData(), 04755) != 0)
        GTEST_SKIP() << "the copy cannot be made set-user-id: " << std::strerror(errno);

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), temp.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    // No capability can be gained through an empty bounding set, whatever runs.
    process.start(QStringLiteral("setpriv"),
        {QStringLiteral("--bounding-set=-all"), QStringLiteral("--inh-caps=-all"), copy});
    ASSERT_TRUE(process.waitForStarted(10'000));
    if (!process.waitForFinished(10'000)) {
        process.kill();
        process.waitForFinished();
        FAIL() << "the set-user-id copy ran on";
    }
    const std::string said = process.readAllStandardError().toStdString();
    if (said.find("Operation not permitted") != std::string::npos
        || said.find("Permission denied") != std::string::npos)
        GTEST_SKIP() << "the set-user-id copy cannot be started here: " << said;
    EXPECT_EQ(process.exitCode(), 1) << said;
    EXPECT_NE(said.find("will not run with raised privileges"), std::string::npos) << said;
    EXPECT_NE(said.find("polkit rule described in the README"), std::string::npos) << said;
}

}  // namespace
}  // namespace velmora
