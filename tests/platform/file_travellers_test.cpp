// The machine-wide markers of travellers in a sticky directory of the
// test's own: which markers another copy trusts (a table of markers planted
// by another user, as links, with a wrong owner, of another boot, with a
// claim the clock does not show, unlocked or held by a live process of
// their owner, root's), and how a copy puts its own in place so that no
// file or link planted under its name redirects or blocks it. Another
// user's processes are played by a small helper run as nobody with every
// capability removed; the cases that need one skip where this process
// cannot start it.

#include "core/recovery/traveller_marker.h"
#include "platform/file_travellers.h"
#include "tests/support/case_name.h"
#include "tests/support/child_process.h"
#include "tests/support/recovery_fakes.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

namespace velmora {
namespace {

using test::PrintTo;

constexpr uid_t kNobody = 65534;
const QStringList kNoCapabilities{
    "--inh-caps=-all", "--ambient-caps=-all", "--bounding-set=-all", "--no-new-privs"};

std::string Read(const std::filesystem::path& file)
{
    std::ostringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

// The pids /proc/locks gives as holding an flock on the file.
std::vector<long> FlockHolders(const std::filesystem::path& file)
{
    struct stat info { };
    std::vector<long> holders;
    if (lstat(file.c_str(), &info) != 0)
        return holders;
    std::ifstream locks("/proc/locks");
    const std::string inode = ":" + std::to_string(info.st_ino);
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, device;
        long pid = 0;
        if (fields >> number >> kind >> mode >> access >> pid >> device && kind == "FLOCK"
            && device.size() > inode.size()
            && device.compare(device.size() - inode.size(), inode.size(), inode) == 0)
            holders.push_back(pid);
    }
    return holders;
}

// A sticky directory open to all, like /run/lock, a clock and a boot, and
// the processes that play other users.
class Rig {
public:
    Rig()
    {
        chmod(temp_.path().toLocal8Bit().constData(), 0755);
        std::filesystem::create_directory(dir());
        chmod(dir().c_str(), 01777);
        std::filesystem::create_directory(elsewhere());
        helper_ = temp_.filePath(QStringLiteral("marker_helper"));
        QFile::copy(QStringLiteral(MARKER_HELPER), helper_);
        QFile::setPermissions(helper_,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }
    ~Rig()
    {
        for (auto& process : helpers_) {
            process->kill();
            process->waitForFinished();
        }
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    std::filesystem::path dir() const { return temp_.path().toStdString() + "/lock"; }
    std::filesystem::path elsewhere() const { return temp_.path().toStdString() + "/elsewhere"; }
    std::string named(uid_t uid) const { return FileTravellers::kPrefix + std::to_string(uid); }

    FileTravellers travellers() const
    {
        return FileTravellers(dir(), boot, [this] { return clockNow; });
    }

    // A traveller of `uid` whose claim the clock shows now.
    TravellerMarker traveller(uid_t uid, std::int64_t pid) const
    {
        TravellerMarker t;
        t.uid = uid;
        t.pid = pid;
        t.holder = "window";
        t.offsetUs = -259'221'600'000'000;
        t.anchor = {clockNow - t.offsetUs, boot.ns};
        t.bootId = boot.id;
        return t;
    }
    std::string marker(uid_t uid) const { return FormatTravellerMarker(traveller(uid, 4242)); }

    // Why another user's process cannot be played here; empty when it can.
    static std::string cannotPlayOthers()
    {
        if (geteuid() != 0 || !test::HasCapability(CAP_SETUID) || !test::HasCapability(CAP_SETGID))
            return "playing another user's process needs root with CAP_SETUID and CAP_SETGID";
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            return "setpriv is not installed";
        return {};
    }

    // Runs the helper as `uid` (this user when it is this process's) with
    // every capability removed; one that holds a lock runs on until the rig
    // goes. Empty when done, else what went wrong.
    std::string helper(uid_t uid, const QStringList& arguments, const std::string& input = {})
    {
        QStringList command = kNoCapabilities;
        if (uid != geteuid())
            command = QStringList{QStringLiteral("--reuid=%1").arg(uid),
                          QStringLiteral("--regid=%1").arg(uid), QStringLiteral("--clear-groups")}
                + command;
        command << QStringLiteral("--") << helper_ << arguments;
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral("setpriv"), command);
        if (!process->waitForStarted(10'000))
            return "the helper did not start";
        process->write(input.data(), static_cast<qint64>(input.size()));
        process->closeWriteChannel();
        const bool holds = arguments.value(0).endsWith(QLatin1String("hold"));
        if (holds) {
            if (!process->waitForReadyRead(10'000) || process->readLine().trimmed() != "held")
                return "the helper did not take the lock";
        } else if (!process->waitForFinished(10'000) || process->exitCode() != 0) {
            return "the helper failed";
        }
        helpers_.push_back(std::move(process));
        return {};
    }
    std::string plant(uid_t uid, const std::string& name, const std::string& text, bool hold)
    {
        return helper(uid,
            {hold ? QStringLiteral("write-and-hold") : QStringLiteral("write"),
                QString::fromStdString((dir() / name).string())},
            text);
    }
    // A file this process writes itself.
    void write(const std::string& name, const std::string& text, mode_t mode = 0644) const
    {
        std::ofstream(dir() / name) << text;
        chmod((dir() / name).c_str(), mode);
    }

    test::FakeBoot boot;
    UtcMicros clockNow = 1'782'907'200'000'000;  // 1 July 2026, noon

private:
    QTemporaryDir temp_;
    QString helper_;
    std::vector<std::unique_ptr<QProcess>> helpers_;
};

struct TrustCase {
    const char* name;
    bool needsOthers;  // plays another user's process
    // Puts the marker in place; its name, or empty when the case cannot run.
    std::function<std::string(Rig&, std::string& why)> plant;
    bool trusted;
    const char* says;  // part of the refusal
};

// clang-format off
const TrustCase kTrust[] = {
    {"AnotherUsersHeldByItsLiveProcess", true,
     [](Rig& rig, std::string& why) {
         why = rig.plant(kNobody, rig.named(kNobody), rig.marker(kNobody), true);
         return rig.named(kNobody);
     },
     true, ""},
    {"AnotherUsersLeftUnlocked", true,
     [](Rig& rig, std::string& why) {
         why = rig.plant(kNobody, rig.named(kNobody), rig.marker(kNobody), false);
         return rig.named(kNobody);
     },
     false, "held by no live process of its owner's"},
    {"AnotherUsersHeldByAProcessOfSomeoneElse", true,
     [](Rig& rig, std::string& why) {
         why = rig.plant(kNobody, rig.named(kNobody), rig.marker(kNobody), false);
         if (why.empty())
             why = rig.helper(geteuid(), {"hold", QString::fromStdString((rig.dir() / rig.named(kNobody)).string())});
         return rig.named(kNobody);
     },
     false, "held by no live process of its owner's"},
    {"AnotherUsersUnderAFreshName", true,
     [](Rig& rig, std::string& why) {
         why = rig.plant(kNobody, rig.named(kNobody) + ".abcdefghijklmnop", rig.marker(kNobody), true);
         return rig.named(kNobody) + ".abcdefghijklmnop";
     },
     true, ""},
    {"AnotherUsersOpenToAll", true,
     [](Rig& rig, std::string& why) {
         why = rig.plant(kNobody, rig.named(kNobody), rig.marker(kNobody), true);
         chmod((rig.dir() / rig.named(kNobody)).c_str(), 0666);
         return rig.named(kNobody);
     },
     false, "can be changed by other users"},
    {"NamedForAnotherUser", true,
     [](Rig& rig, std::string& why) {
         why = rig.plant(kNobody, rig.named(12345), rig.marker(12345), true);
         return rig.named(12345);
     },
     false, "belongs to user 65534, not to the user 12345"},
    {"SpeakingForAnotherUser", true,
     [](Rig& rig, std::string& why) {
         why = rig.plant(kNobody, rig.named(kNobody), rig.marker(0), true);
         return rig.named(kNobody);
     },
     false, "speaks for another user"},
    {"Link", false,
     [](Rig& rig, std::string&) {
         std::ofstream(rig.elsewhere() / "marker") << rig.marker(geteuid());
         std::filesystem::create_symlink(rig.elsewhere() / "marker", rig.dir() / rig.named(geteuid()));
         return rig.named(geteuid());
     },
     false, "is a symbolic link"},
    {"NotAPlainFile", false,
     [](Rig& rig, std::string&) {
         mkfifo((rig.dir() / rig.named(geteuid())).c_str(), 0644);
         return rig.named(geteuid());
     },
     false, "is not a plain file"},
    {"OfAnotherBoot", false,
     [](Rig& rig, std::string&) {
         TravellerMarker t = rig.traveller(geteuid(), 4242);
         t.bootId = test::kBootB;
         rig.write(rig.named(geteuid()), FormatTravellerMarker(t));
         return rig.named(geteuid());
     },
     false, "is of another boot"},
    {"ClaimTheClockDoesNotShow", false,
     [](Rig& rig, std::string&) {
         TravellerMarker t = rig.traveller(geteuid(), 4242);
         t.offsetUs += 3'600'000'000;
         rig.write(rig.named(geteuid()), FormatTravellerMarker(t));
         return rig.named(geteuid());
     },
     false, "claims a slip that the clock does not show"},
    {"Damaged", false,
     [](Rig& rig, std::string&) {
         rig.write(rig.named(geteuid()), rig.marker(geteuid()).substr(0, 50));
         return rig.named(geteuid());
     },
     false, "is damaged"},
    {"ThisUsersOfAnotherProcessUnlocked", false,
     [](Rig& rig, std::string&) {
         rig.write(rig.named(geteuid()), FormatTravellerMarker(rig.traveller(geteuid(), getpid() + 1)));
         return rig.named(geteuid());
     },
     true, ""},
    {"RootsUnlocked", false,
     [](Rig& rig, std::string& why) {
         if (geteuid() != 0)
             why = "a marker of root's can be written by root alone";
         rig.write(rig.named(0), FormatTravellerMarker(rig.traveller(0, getpid() + 1)));
         return rig.named(0);
     },
     true, ""},
    {"ThisProcesssOwn", false,
     [](Rig& rig, std::string&) {
         rig.write(rig.named(geteuid()), FormatTravellerMarker(rig.traveller(geteuid(), getpid())));
         return rig.named(geteuid());
     },
     false, "is this process's own"},
};
// clang-format on

class TravellerTrust : public testing::TestWithParam<TrustCase> { };

TEST_P(TravellerTrust, IsGivenOnlyToAMarkerItsOwnerKeeps)
{
    const TrustCase& c = GetParam();
    if (c.needsOthers && !Rig::cannotPlayOthers().empty())
        GTEST_SKIP() << Rig::cannotPlayOthers();
    Rig rig;
    std::string why;
    const std::string name = c.plant(rig, why);
    if (!why.empty())
        GTEST_SKIP() << why;
    const FileTravellers travellers = rig.travellers();
    ASSERT_EQ(travellers.problem(), "");

    const Expected<TravellerMarker> trusted = travellers.trusted(name);
    EXPECT_EQ(trusted.ok(), c.trusted) << (trusted.ok() ? "trusted" : trusted.message());
    if (!c.trusted) {
        EXPECT_NE(trusted.message().find(c.says), std::string::npos) << trusted.message();
    }
    const std::optional<TravellerMarker> other = travellers.other();
    EXPECT_EQ(other.has_value(), c.trusted);
    if (other) {
        // The real time the marker keeps, and the offset, as written.
        EXPECT_EQ(other->anchor.at(rig.boot.ns) + other->offsetUs, rig.clockNow);
        EXPECT_EQ(other->offsetUs, -259'221'600'000'000);
    }
}

INSTANTIATE_TEST_SUITE_P(Markers, TravellerTrust, testing::ValuesIn(kTrust),
    [](const auto& info) { return std::string(info.param.name); });

// A directory that anyone may write and that is not sticky would let
// others remove a marker: none is kept there, and none is read from it.
TEST(TravellerDirectory, MustBeStickyWhereOthersMayWrite)
{
    Rig rig;
    chmod(rig.dir().c_str(), 0777);
    rig.write(rig.named(geteuid()), FormatTravellerMarker(rig.traveller(geteuid(), getpid() + 1)));
    FileTravellers travellers = rig.travellers();
    EXPECT_NE(travellers.problem().find("lets other users remove"), std::string::npos)
        << travellers.problem();
    EXPECT_FALSE(travellers.other());
    const Result announced = travellers.announce(rig.traveller(geteuid(), getpid()));
    EXPECT_FALSE(announced.ok);
}

// Put in place: a plain file of this user's under its user id, readable by
// all and written by no one else, locked by this process, with this
// process's user and pid whatever the caller said; trusted by another
// process; an update replaces it whole under the same name and keeps it
// locked; withdrawn, it is gone.
TEST(TravellerAnnounce, PutsALockedMarkerInPlaceAndTakesItAway)
{
    Rig rig;
    FileTravellers travellers = rig.travellers();
    TravellerMarker me = rig.traveller(12345, 1);
    ASSERT_TRUE(travellers.announce(me).ok);
    const std::filesystem::path file = rig.dir() / rig.named(geteuid());
    EXPECT_EQ(travellers.name(), rig.named(geteuid()));
    struct stat info { };
    ASSERT_EQ(lstat(file.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_EQ(FlockHolders(file), std::vector<long>{getpid()});
    const Expected<TravellerMarker> read = ParseTravellerMarker(Read(file));
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(read.value().uid, geteuid());
    EXPECT_EQ(read.value().pid, getpid());

    test::ChildReport report = test::InChild([&](test::ChildReport& r) {
        const Expected<TravellerMarker> seen = rig.travellers().trusted(rig.named(geteuid()));
        r["trusted"] = seen.ok() ? "yes" : seen.message();
    });
    EXPECT_EQ(report["trusted"], "yes");

    me.offsetUs = 86'400'000'000;
    rig.clockNow = me.anchor.utc + me.offsetUs;
    ASSERT_TRUE(travellers.announce(me).ok);
    EXPECT_EQ(travellers.name(), rig.named(geteuid()));
    EXPECT_EQ(ParseTravellerMarker(Read(file)).value().offsetUs, 86'400'000'000);
    EXPECT_EQ(FlockHolders(file), std::vector<long>{getpid()});
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(rig.dir()),
                  std::filesystem::directory_iterator()),
        1)
        << "a fresh file was left behind";

    travellers.withdraw();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(travellers.name(), "");
}

// Ended without withdrawing (killed while slipped, say), a copy leaves its
// marker for its owner and root to see, but holds it no more.
TEST(TravellerAnnounce, AProcessThatEndsLeavesItsMarkerUnlocked)
{
    Rig rig;
    test::ChildReport report = test::InChild([&](test::ChildReport& r) {
        FileTravellers travellers = rig.travellers();
        const Result announced = travellers.announce(rig.traveller(geteuid(), 1));
        r["announced"] = announced.ok ? "yes" : announced.message;
    });
    ASSERT_EQ(report["announced"], "yes");
    const std::filesystem::path file = rig.dir() / rig.named(geteuid());
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(FlockHolders(file).empty());
    EXPECT_TRUE(rig.travellers().other()) << "this user's own marker was not trusted";
}

struct InTheWayCase {
    const char* name;
    bool needsOthers;
    // Puts something under this user's marker name; empty, or why not.
    std::function<std::string(Rig&)> prepare;
    bool announces;
    bool plainName;  // the marker has the plain name, not a fresh one
    const char* says;  // part of the refusal
};

// clang-format off
const InTheWayCase kInTheWay[] = {
    {"Nothing", false, [](Rig&) { return std::string(); }, true, true, ""},
    {"StaleMarkerOfThisUser", false,
     [](Rig& rig) {
         rig.write(rig.named(geteuid()), "stale");
         return std::string();
     },
     true, true, ""},
    {"StaleMarkerThatAnotherUserLocked", true,
     [](Rig& rig) {
         rig.write(rig.named(geteuid()), "stale");
         return rig.helper(kNobody, {"hold", QString::fromStdString((rig.dir() / rig.named(geteuid())).string())});
     },
     true, true, ""},
    {"FilePlantedByAnotherUser", true,
     [](Rig& rig) { return rig.plant(kNobody, rig.named(geteuid()), "planted", false); },
     true, false, ""},
    {"LinkPlantedByAnotherUser", true,
     [](Rig& rig) {
         std::ofstream(rig.elsewhere() / "target") << "someone's";
         return rig.helper(kNobody, {"link", QString::fromStdString((rig.elsewhere() / "target").string()),
             QString::fromStdString((rig.dir() / rig.named(geteuid())).string())});
     },
     true, false, ""},
    {"MarkerHeldByAnotherCopyOfThisUser", true,
     [](Rig& rig) { return rig.plant(geteuid(), rig.named(geteuid()), rig.marker(geteuid()), true); },
     false, false, "another traveller of this user's holds"},
};
// clang-format on

class TravellerInTheWay : public testing::TestWithParam<InTheWayCase> { };

// Whatever stands under its name, a copy either puts its marker where
// every other copy finds and trusts it, or refuses because another copy of
// its user travels; it never writes through a link or into another's file.
TEST_P(TravellerInTheWay, NeitherRedirectsNorBlocksTheMarker)
{
    const InTheWayCase& c = GetParam();
    if (c.needsOthers && !Rig::cannotPlayOthers().empty())
        GTEST_SKIP() << Rig::cannotPlayOthers();
    Rig rig;
    if (const std::string why = c.prepare(rig); !why.empty())
        GTEST_SKIP() << why;
    struct stat before { };
    const std::filesystem::path plain = rig.dir() / rig.named(geteuid());
    const bool plantedByOther = lstat(plain.c_str(), &before) == 0 && before.st_uid != geteuid();

    FileTravellers travellers = rig.travellers();
    const Result announced = travellers.announce(rig.traveller(geteuid(), 1));
    EXPECT_EQ(announced.ok, c.announces) << announced.message;
    if (!c.announces) {
        EXPECT_NE(announced.message.find(c.says), std::string::npos) << announced.message;
        EXPECT_EQ(travellers.name(), "");
        return;
    }
    EXPECT_EQ(travellers.name() == rig.named(geteuid()), c.plainName) << travellers.name();
    test::ChildReport report = test::InChild([&](test::ChildReport& r) {
        const std::optional<TravellerMarker> seen = rig.travellers().other();
        r["seen"] = seen && seen->uid == geteuid() ? "yes" : "no";
    });
    EXPECT_EQ(report["seen"], "yes") << "another copy does not find the marker";
    if (plantedByOther) {
        struct stat after { };
        ASSERT_EQ(lstat(plain.c_str(), &after), 0) << "another user's file went";
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, before.st_uid);
    }
    if (std::filesystem::exists(rig.elsewhere() / "target")) {
        EXPECT_EQ(Read(rig.elsewhere() / "target"), "someone's") << "written through a link";
    }
}

INSTANTIATE_TEST_SUITE_P(Markers, TravellerInTheWay, testing::ValuesIn(kInTheWay),
    [](const auto& info) { return std::string(info.param.name); });

// Two copies that put their markers in place at once: the second sees the
// first's and takes its own away again.
TEST(TravellerAnnounce, RefusesOnTopOfAnotherTravellersSlip)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a marker of root's can be written by root alone";
    Rig rig;
    rig.write(rig.named(0) + ".abcdefghijklmnop",
        FormatTravellerMarker(rig.traveller(0, getpid() + 1)), 0644);
    FileTravellers travellers = rig.travellers();
    const Result announced = travellers.announce(rig.traveller(geteuid(), 1));
    EXPECT_FALSE(announced.ok);
    EXPECT_NE(announced.message.find("holds a time slip on this machine"), std::string::npos)
        << announced.message;
    EXPECT_EQ(travellers.name(), "");
    EXPECT_FALSE(std::filesystem::exists(rig.dir() / rig.named(geteuid())));
}

}  // namespace
}  // namespace velmora
