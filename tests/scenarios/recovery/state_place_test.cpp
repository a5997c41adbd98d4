// Where the way back is kept, tried in hostile and odd surroundings: a
// state directory that is a link or lies below one (from the start, or
// made so between start-up and Start), belongs to someone else, is open to
// all, read-only or on a full disk, a home of another user's for root, and
// no home at all. Each case starts the logic as the program does, presses
// Start out of Demo mode and, if that slipped, Back; it checks what the
// status line says and that nothing outside the state directory changed.
// Each runs in a child process, so that its environment, working directory,
// mounts and user stay there.

#include "core/errand_texts.h"
#include "core/recovery/recovery_record.h"
#include "core/recovery/startup_notice.h"
#include "platform/file_recovery_recorder.h"
#include "platform/flock_run_lock.h"
#include "platform/shared_state_dir.h"
#include "platform/startup_check.h"
#include "platform/state_dir.h"
#include "tests/support/child_process.h"
#include "tests/support/recovery_fakes.h"
#include "tests/support/world.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

namespace velmora {
namespace {

using test::ChildReport;
using test::FakeBoot;

constexpr DateValue kNoonJuly2026 = 46204.5;

// The surroundings of one case: a home, a directory elsewhere that a link
// may lead to, and the working directory.
struct Sandbox {
    std::filesystem::path root;
    std::filesystem::path home() const { return root / "home"; }
    std::filesystem::path stateParent() const { return home() / ".local" / "state"; }
    std::filesystem::path stateDir() const { return stateParent() / "velmora"; }
    std::filesystem::path elsewhere() const { return root / "elsewhere"; }
};

// Every entry under root but the state directory and what is in it: its
// kind, mode, owner and, for a file, its contents; for a link, its target.
std::map<std::string, std::string> Snapshot(const Sandbox& box)
{
    std::map<std::string, std::string> seen;
    std::filesystem::recursive_directory_iterator it(box.root), end;
    for (; it != end; ++it) {
        const std::filesystem::path path = it->path();
        if (path == box.stateDir()) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat info { };
        if (lstat(path.c_str(), &info) != 0)
            continue;
        std::ostringstream out;
        out << std::oct << info.st_mode << std::dec << " uid " << info.st_uid;
        if (S_ISREG(info.st_mode))
            out << " [" << std::ifstream(path).rdbuf() << "]";
        if (S_ISLNK(info.st_mode))
            out << " -> " << std::filesystem::read_symlink(path).string();
        seen[std::filesystem::relative(path, box.root).string()] = out.str();
    }
    return seen;
}

std::string Changes(const std::map<std::string, std::string>& before,
    const std::map<std::string, std::string>& after)
{
    std::string changes;
    for (const auto& [path, what] : before) {
        auto found = after.find(path);
        if (found == after.end())
            changes += "gone: " + path + "\n";
        else if (found->second != what)
            changes += "changed: " + path + " " + what + " => " + found->second + "\n";
    }
    for (const auto& [path, what] : after) {
        if (!before.count(path))
            changes += "new: " + path + " " + what + "\n";
    }
    return changes;
}

std::string SampleRecordText()
{
    FakeBoot boot;
    // Slipped about eight years back.
    RecoveryRecord record{SlipPhase::Slipped, *UtcFromLocal(kNoonJuly2026), boot.ns, boot.id,
        -259'221'600'000'000, 0, true, {}, {}};
    return FormatRecord(record);
}

void Write(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file) << text;
}

// Prepares the surroundings in the child; sets report.skip when it cannot.
using Prepare = std::function<void(const Sandbox&, ChildReport&)>;

void MakeStateDir(const Sandbox& box, mode_t mode)
{
    std::filesystem::create_directories(box.stateDir());
    chmod(box.stateDir().c_str(), mode);
}

// The user the home is given to when root runs with another user's HOME.
constexpr uid_t kOtherUser = 65534;

// Moves the home's .local away, where a link from the home now leads: the
// same directories, reached through a link below the base.
void LinkAboveTheStateDir(const Sandbox& box)
{
    std::filesystem::rename(box.home() / ".local", box.elsewhere() / "local");
    std::filesystem::create_symlink(box.elsewhere() / "local", box.home() / ".local");
}

// A home of another user's, as root finds it run with that user's HOME:
// the home and what is in it belong to that user.
void GiveHomeAway(const Sandbox& box, ChildReport& report)
{
    if (geteuid() != 0 || !test::HasCapability(CAP_CHOWN)) {
        report.skip = "running with another user's home needs root with CAP_CHOWN";
        return;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(box.home())) {
        if (lchown(entry.path().c_str(), kOtherUser, kOtherUser) != 0)
            report.skip = std::string("chown failed: ") + std::strerror(errno);
    }
    if (lchown(box.home().c_str(), kOtherUser, kOtherUser) != 0)
        report.skip = std::string("chown failed: ") + std::strerror(errno);
}

void GiveAway(const Sandbox& box, mode_t mode, ChildReport& report)
{
    if (!test::HasCapability(CAP_CHOWN)) {
        report.skip
            = "giving a directory to another user needs CAP_CHOWN, which this process lacks";
        return;
    }
    MakeStateDir(box, mode);
    if (chown(box.stateDir().c_str(), geteuid() + 1, getegid()) != 0)
        report.skip = std::string("chown failed: ") + std::strerror(errno);
}

// Changes the surroundings between start-up and Start.
using Meanwhile = std::function<void(const Sandbox&)>;

struct EnvironmentCase {
    const char* name;
    Prepare prepare;
    Meanwhile meanwhile;  // none: nothing changes after start-up
    std::vector<const char*> startupSays;  // none: the usual caption
    std::vector<const char*> warningSays;  // none: no warning at start-up
    bool slips;  // out of Demo mode, unless Demo mode is kept
    std::vector<const char*> startSays;
    bool clockMoves;
};

// clang-format off
const EnvironmentCase kEnvironments[] = {
    {"SymlinkedStateDir",
     [](const Sandbox& box, ChildReport&) {
         std::filesystem::create_directories(box.stateParent());
         std::filesystem::create_symlink(box.elsewhere(), box.stateDir());
     },
     {},
     {"Only Demo mode can slip", "velmora is a symbolic link"}, {}, false,
     {"The time slip did not happen.", "velmora is a symbolic link"}, false},
    {"LinkAboveTheStateDir",
     [](const Sandbox& box, ChildReport&) {
         std::filesystem::create_directories(box.elsewhere() / "local");
         std::filesystem::create_symlink(box.elsewhere() / "local", box.home() / ".local");
     },
     {},
     {"Only Demo mode can slip", ".local is a symbolic link"}, {}, false,
     {"The time slip did not happen.", ".local is a symbolic link"}, false},
    {"LinkAboveTheStateDirMadeAfterStartup", [](const Sandbox& box, ChildReport&) { MakeStateDir(box, 0700); },
     LinkAboveTheStateDir,
     {}, {}, false, {"The time slip did not happen.", ".local is a symbolic link"}, false},
    {"StateDirRemovedAfterStartup", [](const Sandbox& box, ChildReport&) { MakeStateDir(box, 0700); },
     [](const Sandbox& box) { std::filesystem::remove_all(box.stateDir()); },
     {}, {}, false, {"The time slip did not happen.", "velmora was removed while Velmora ran"}, false},
    {"RootWithAUsersHome",
     [](const Sandbox& box, ChildReport& report) {
         std::filesystem::create_directories(box.stateParent());
         GiveHomeAway(box, report);
     },
     {},
     {"Only Demo mode can slip", "home belongs to another user"}, {}, false,
     {"The time slip did not happen.", "home belongs to another user"}, false},
    {"RootWithAUsersHomeAndALinkInIt",
     [](const Sandbox& box, ChildReport& report) {
         std::filesystem::create_directories(box.elsewhere() / "local");
         std::filesystem::create_symlink(box.elsewhere() / "local", box.home() / ".local");
         GiveHomeAway(box, report);
     },
     {},
     {"Only Demo mode can slip", "home belongs to another user"}, {}, false,
     {"The time slip did not happen.", "home belongs to another user"}, false},
    {"ForeignOwner", [](const Sandbox& box, ChildReport& report) { GiveAway(box, 0700, report); }, {},
     {"Only Demo mode can slip", "velmora belongs to another user"}, {}, false,
     {"The time slip did not happen.", "belongs to another user"}, false},
    {"ForeignOwnerOpenToAll", [](const Sandbox& box, ChildReport& report) { GiveAway(box, 0777, report); }, {},
     {"velmora belongs to another user"}, {}, false, {"The time slip did not happen.", "belongs to another user"},
     false},
    {"OwnOpenToAll", [](const Sandbox& box, ChildReport&) { MakeStateDir(box, 0777); }, {}, {}, {}, true,
     {"Time slip happened successfully!"}, true},
    {"ReadOnlyWithARecordOfThisBoot",
     [](const Sandbox& box, ChildReport& report) {
         if ((report.skip = test::MountPrivateTmpfs(box.stateParent(), "size=256k,mode=0755")))
             return;
         MakeStateDir(box, 0700);
         Write(box.stateDir() / FileRecoveryRecorder::kFileName, SampleRecordText());
         if (!test::RemountTmpfs(box.stateParent(), true))
             report.skip = std::string("the tmpfs cannot be made read-only: ") + std::strerror(errno);
     },
     {},
     {"Only Demo mode can slip: the run lock cannot be held.", "velmora.lock: Read-only file system"},
     {"a record of a time slip", "velmora/slip.record", "cannot hold its run lock"}, false,
     {"The time slip did not happen.", "The run lock cannot be held", "Read-only file system"}, false},
    {"FullDisk",
     [](const Sandbox& box, ChildReport& report) {
         if ((report.skip = test::MountPrivateTmpfs(box.stateParent(), "size=64k,mode=0755")))
             return;
         MakeStateDir(box, 0700);
         std::ofstream filler(box.stateParent() / "filler");
         const std::string block(4096, 'x');
         for (int i = 0; i < 1000 && filler.write(block.data(), block.size()).flush(); ++i) {
         }
     },
     {},
     {}, {}, false, {"The time slip did not happen.", "could not be saved", "No space left on device"}, false},
    {"NoHome",
     [](const Sandbox&, ChildReport&) {
         unsetenv("HOME");
         unsetenv("XDG_STATE_HOME");
     },
     {},
     {"Demo mode only: there is no home directory", "Set HOME"}, {}, true, {"Time slip happened successfully!"},
     false},
    {"RelativeHome",
     [](const Sandbox&, ChildReport&) {
         setenv("HOME", "relative-home", 1);
         setenv("XDG_STATE_HOME", "relative-state", 1);
     },
     {},
     {"Demo mode only: there is no home directory"}, {}, true, {"Time slip happened successfully!"}, false},
};
// clang-format on

// Starts as the program does, changes the surroundings if the case says
// so, then Start out of Demo mode, then Back. What changed outside the state
// directory is told for start-up and for Start and Back, not for the
// case's own change between them.
void StartAndSlip(const Sandbox& box, const Meanwhile& meanwhile, ChildReport& report)
{
    const auto beforeStartup = Snapshot(box);
    const std::optional<StatePlace> place = FindStatePlace();
    const SharedStateDir stateDir = OpenStateDirAtStartup(place);
    FlockRunLock lock(stateDir);
    const StartupCheck check = CheckAtStartup(place, stateDir, lock);

    World world(kNoonJuly2026);
    FakeBoot boot;
    FileRecoveryRecorder recorder(stateDir, boot);
    recorder.setRunLock(&lock);
    world.errands.setRecorder(&recorder);
    ApplyStartupCheck(check, world.controls);
    report["startup"] = world.controls.status();
    if (check.lock == RunLock::State::Unavailable && !check.demoOnly)
        report["warning"] = UnlockedRecordWarning(recorder, check.lockProblem).text;
    std::string changes = Changes(beforeStartup, Snapshot(box));

    if (meanwhile)
        meanwhile(box);
    const auto beforeStart = Snapshot(box);
    world.setDemo(false);
    report["demoKept"] = world.controls.checked(CheckMark::mnuF_DemoMode) ? "yes" : "no";
    world.keys("0315198507");
    world.travel.TimeSlip();
    report["start"] = world.controls.status();
    report["slipped"] = world.travel.Slipped() ? "yes" : "no";
    report["clockMoved"] = world.clock.settings.empty() ? "no" : "yes";
    if (world.travel.Slipped()) {
        world.travel.GoBack();
        report["back"] = world.controls.status();
        report["recordAfterBack"] = recorder.exists() ? "yes" : "no";
    }
    struct stat info { };
    if (lstat(box.stateDir().c_str(), &info) == 0)
        report["stateDirMode"] = std::to_string(info.st_mode & 07777);
    report["changes"] = changes + Changes(beforeStart, Snapshot(box));
}

class StateEnvironment : public testing::TestWithParam<EnvironmentCase> { };

TEST_P(StateEnvironment, SaysWhyAndChangesNothingOutsideTheStateDirectory)
{
    const EnvironmentCase& c = GetParam();
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const Sandbox box{temp.path().toStdString()};

    ChildReport report = test::InChild([&](ChildReport& r) {
        std::filesystem::create_directories(box.home());
        std::filesystem::create_directories(box.elsewhere());
        chmod(box.elsewhere().c_str(), 0755);
        Write(box.elsewhere() / "keep", "someone else's");
        setenv("HOME", box.home().c_str(), 1);
        unsetenv("XDG_STATE_HOME");
        if (chdir(box.root.c_str()) != 0) {
            r.skip = "cannot enter the sandbox";
            return;
        }
        c.prepare(box, r);
        if (r.skip)
            return;
        StartAndSlip(box, c.meanwhile, r);
    });
    if (report.skip)
        GTEST_SKIP() << *report.skip;
    ASSERT_TRUE(report.died.empty()) << report.died;

    if (c.startupSays.empty()) {
        EXPECT_EQ(report["startup"], WindowControls::kInitialStatus);
    }
    for (const char* part : c.startupSays)
        EXPECT_NE(report["startup"].find(part), std::string::npos) << "no \"" << part << "\" in\n"
                                                                   << report["startup"];
    EXPECT_EQ(report["warning"].empty(), c.warningSays.empty()) << report["warning"];
    for (const char* part : c.warningSays)
        EXPECT_NE(report["warning"].find(part), std::string::npos) << "no \"" << part << "\" in\n"
                                                                   << report["warning"];
    EXPECT_EQ(report["slipped"], c.slips ? "yes" : "no") << report["start"];
    for (const char* part : c.startSays)
        EXPECT_NE(report["start"].find(part), std::string::npos) << "no \"" << part << "\" in\n"
                                                                 << report["start"];
    EXPECT_EQ(report["clockMoved"], c.clockMoves ? "yes" : "no");
    if (c.slips) {
        EXPECT_EQ(report["back"], texts::kBack);
        EXPECT_EQ(report["recordAfterBack"], "no");
    }
    if (c.clockMoves) {
        EXPECT_EQ(report["stateDirMode"], std::to_string(0700))
            << "the state directory stayed open to others";
    }
    EXPECT_EQ(report["changes"], "") << "outside the state directory";
}

INSTANTIATE_TEST_SUITE_P(Cases, StateEnvironment, testing::ValuesIn(kEnvironments),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StateEnvironmentNoHome, DemoModeCannotBeSwitchedOffEvenAfterBack)
{
    WindowControls controls;
    StartupCheck check;
    check.demoOnly = true;
    ApplyStartupCheck(check, controls);
    controls.toggle(CheckMark::mnuF_DemoMode);
    EXPECT_TRUE(controls.checked(CheckMark::mnuF_DemoMode));
    controls.setEnabled(Control::mnuF_DemoMode, true);  // as Back does
    EXPECT_FALSE(controls.enabled(Control::mnuF_DemoMode));
    EXPECT_NE(controls.status().find("Demo mode only"), std::string::npos) << controls.status();
}

// The state directory's levels below the home are each refused as links,
// not only the last one.
TEST(StateDirectoryLevels, ALinkAnywhereBelowTheBaseIsRefused)
{
    QTemporaryDir temp;
    const std::filesystem::path base = temp.path().toStdString();
    std::filesystem::create_directories(base / "real");
    std::filesystem::create_symlink(base / "real", base / ".local");
    const StateDirectory dir = StateDirectory::Open(
        base, std::filesystem::path(".local") / "state" / "velmora", StateDirectory::Create::Yes);
    EXPECT_FALSE(dir.isOpen());
    EXPECT_NE(dir.problem().find(".local is a symbolic link"), std::string::npos) << dir.problem();
    EXPECT_FALSE(std::filesystem::exists(base / "real" / "state")) << "created through the link";
}

// A record this run could not remove after Back is its own: the next Start
// overwrites it, while a record someone else put there is still refused.
TEST(RecordLeftAfterBack, IsReportedWithItsPathAndIsNoBarToTheNextStart)
{
    QTemporaryDir temp;
    const Sandbox box{temp.path().toStdString()};
    ChildReport report = test::InChild([&](ChildReport& r) {
        if ((r.skip = test::MountPrivateTmpfs(box.stateParent(), "size=256k,mode=0755")))
            return;
        setenv("XDG_STATE_HOME", box.stateParent().c_str(), 1);
        FlockRunLock lock(box.stateDir());
        World world(kNoonJuly2026);
        FakeBoot boot;
        FileRecoveryRecorder recorder(box.stateDir() / FileRecoveryRecorder::kFileName, boot);
        recorder.setRunLock(&lock);
        world.errands.setRecorder(&recorder);
        world.setDemo(false);

        world.keys("0315198507");
        world.travel.TimeSlip();
        r["firstSlip"] = world.travel.Slipped() ? "yes" : "no";
        // The whole file system, not a mount of the path: the recorder
        // works in the directory it opened before.
        if (!test::RemountTmpfs(box.stateParent(), true)) {
            r.skip = std::string("the state directory cannot be made read-only: ")
                + std::strerror(errno);
            return;
        }
        world.travel.GoBack();
        r["back"] = world.controls.status();
        r["backDone"] = world.travel.Slipped() ? "no" : "yes";
        r["recordStayed"] = recorder.exists() ? "yes" : "no";
        test::RemountTmpfs(box.stateParent(), false);

        world.keys("0704");
        world.travel.TimeSlip();
        r["secondSlip"] = world.travel.Slipped() ? "yes" : world.controls.status();
        world.travel.GoBack();
        r["recordAfterSecondBack"] = recorder.exists() ? "yes" : "no";

        WriteFileAtomically(recorder.file(), SampleRecordText());  // another run's
        world.keys("0704");
        world.travel.TimeSlip();
        r["foreign"] = world.controls.status();
    });
    if (report.skip)
        GTEST_SKIP() << *report.skip;
    ASSERT_TRUE(report.died.empty()) << report.died;
    ASSERT_EQ(report["firstSlip"], "yes");
    EXPECT_EQ(report["backDone"], "yes");
    EXPECT_EQ(report["recordStayed"], "yes");
    const std::string& back = report["back"];
    EXPECT_EQ(back.rfind(texts::kBack, 0), 0u) << back;
    EXPECT_NE(back.find("Its record could not be removed"), std::string::npos) << back;
    EXPECT_NE(back.find((box.stateDir() / "slip.record").string()), std::string::npos) << back;
    EXPECT_EQ(report["secondSlip"], "yes")
        << "this run's own record was taken for an earlier run's";
    EXPECT_EQ(report["recordAfterSecondBack"], "no");
    EXPECT_NE(report["foreign"].find("An earlier time slip is still on record"), std::string::npos)
        << report["foreign"];
}

}  // namespace
}  // namespace velmora
