// The state directory opened once: every later operation of the run lock
// and the record works in that opening, so that what happens to the path
// afterwards (a link, a directory put in its place) neither redirects a
// write nor lets a planted record be read; and the walk to it follows only
// links of this user's or root's, and makes nothing in another user's
// directory, so that root with a user's HOME makes nothing where that
// user's link points.

#include "core/recovery/recovery_record.h"
#include "platform/file_recovery_recorder.h"
#include "platform/flock_run_lock.h"
#include "platform/shared_state_dir.h"
#include "platform/state_dir.h"
#include "tests/support/case_name.h"
#include "tests/support/child_process.h"
#include "tests/support/recovery_fakes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace velmora {
namespace {

using test::PrintTo;

constexpr uid_t kOtherUser = 65534;

std::string Read(const std::filesystem::path& file)
{
    std::ostringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

RecoveryRecord SampleRecord(const test::FakeBoot& boot, std::int64_t offsetUs)
{
    return {
        SlipPhase::Slipped, 1'719'828'000'000'000, boot.ns, boot.id, offsetUs, 0, false, {}, {}};
}

// A directory put where the state directory was, after it was opened:
// holding a record of its own, which nothing of this run may take.
TEST(StateDirOpenedOnce, WorksInTheOpeningWhateverNowHasItsPath)
{
    QTemporaryDir temp;
    const std::filesystem::path base = temp.path().toStdString();
    const std::filesystem::path dir = base / "velmora";
    const SharedStateDir shared = SharedStateDir::Opened(
        StateDirectory::Open(base, "velmora", StateDirectory::Create::Yes));
    test::FakeBoot boot;
    FileRecoveryRecorder recorder(shared, boot);
    FlockRunLock lock(shared);
    ASSERT_EQ(lock.hold(), RunLock::State::Held) << lock.problem();
    ASSERT_TRUE(recorder.write(SampleRecord(boot, 3'600'000'000)).ok);

    std::filesystem::rename(dir, base / "moved");
    std::filesystem::create_directory(dir);
    const std::string planted = FormatRecord(SampleRecord(boot, -86'400'000'000));
    std::ofstream(dir / FileRecoveryRecorder::kFileName) << planted;

    const RecoveryRecorder::Found found = recorder.find();
    ASSERT_EQ(found.state, RecoveryRecorder::Found::State::Usable) << found.problem;
    EXPECT_EQ(found.record.offsetUs, 3'600'000'000) << "read the planted record";
    EXPECT_FALSE(recorder.leftByAnotherRun()) << "took its own record for another's";

    const Result written = recorder.write(SampleRecord(boot, 7'200'000'000));
    EXPECT_FALSE(written.ok) << "wrote where the next start would not look";
    EXPECT_NE(written.message.find("was moved or replaced"), std::string::npos) << written.message;
    EXPECT_EQ(lock.hold(), RunLock::State::Unavailable);
    EXPECT_NE(lock.problem().find("was moved or replaced"), std::string::npos) << lock.problem();
    EXPECT_FALSE(std::filesystem::exists(dir / FlockRunLock::kFileName))
        << "a lock was made in the new directory";

    EXPECT_TRUE(recorder.remove().ok);
    EXPECT_FALSE(std::filesystem::exists(base / "moved" / FileRecoveryRecorder::kFileName));
    EXPECT_EQ(Read(dir / FileRecoveryRecorder::kFileName), planted) << "removed the planted one";

    // Put back, it is the state directory again.
    std::filesystem::remove_all(dir);
    std::filesystem::rename(base / "moved", dir);
    EXPECT_EQ(lock.hold(), RunLock::State::Held) << lock.problem();
    EXPECT_TRUE(recorder.write(SampleRecord(boot, 7'200'000'000)).ok);
}

// The surroundings of one walk: the base the user names, reached from a
// sandbox, and a directory elsewhere that a link may lead to.
struct Walk {
    std::filesystem::path root;
    std::filesystem::path elsewhere() const { return root / "elsewhere"; }
};

struct BaseCase {
    const char* name;
    // Prepares the sandbox and says which base is named; sets skip when
    // the case cannot be had here.
    std::function<std::filesystem::path(const Walk&, test::ChildReport&)> prepare;
    const char* problem;  // nullptr: opened
};

void OwnBy(const std::filesystem::path& path, uid_t uid, test::ChildReport& report)
{
    if (geteuid() != 0 || !test::HasCapability(CAP_CHOWN)) {
        report.skip = "a file of another user's needs root with CAP_CHOWN";
        return;
    }
    if (lchown(path.c_str(), uid, uid) != 0)
        report.skip = std::string("chown failed: ") + std::strerror(errno);
}

// clang-format off
const BaseCase kBases[] = {
    {"MissingLevelsMade",
     [](const Walk& w, test::ChildReport&) { return w.root / "a" / "b"; }, nullptr},
    {"ThroughOwnLink",
     [](const Walk& w, test::ChildReport&) {
         std::filesystem::create_symlink(w.elsewhere(), w.root / "link");
         return w.root / "link";
     },
     nullptr},
    {"ThroughAnotherUsersLink",
     [](const Walk& w, test::ChildReport& report) {
         std::filesystem::create_symlink(w.elsewhere(), w.root / "link");
         OwnBy(w.root / "link", kOtherUser, report);
         return w.root / "link" / "state";
     },
     "link is a symbolic link of another user's"},
    {"MissingLevelInAnotherUsersDirectory",
     [](const Walk& w, test::ChildReport& report) {
         std::filesystem::create_directory(w.root / "theirs");
         OwnBy(w.root / "theirs", kOtherUser, report);
         return w.root / "theirs" / "state";
     },
     "theirs belongs to another user"},
    {"BaseOfAnotherUsers",
     [](const Walk& w, test::ChildReport& report) {
         std::filesystem::create_directory(w.root / "theirs");
         OwnBy(w.root / "theirs", kOtherUser, report);
         return w.root / "theirs";
     },
     "theirs belongs to another user"},
};
// clang-format on

class StateDirBase : public testing::TestWithParam<BaseCase> { };

TEST_P(StateDirBase, IsReachedOnlyThroughWhatThisUserOrRootOwns)
{
    const BaseCase& c = GetParam();
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const Walk walk{temp.path().toStdString()};
    test::ChildReport report = test::InChild([&](test::ChildReport& r) {
        std::filesystem::create_directory(walk.elsewhere());
        const std::filesystem::path base = c.prepare(walk, r);
        if (r.skip)
            return;
        const StateDirectory dir
            = StateDirectory::Open(base, ".local/state/velmora", StateDirectory::Create::Yes);
        r["open"] = dir.isOpen() ? "yes" : "no";
        r["problem"] = dir.problem();
        r["elsewhere"] = std::filesystem::is_empty(walk.elsewhere()) || dir.isOpen() ? "" : "made";
    });
    if (report.skip)
        GTEST_SKIP() << *report.skip;
    ASSERT_TRUE(report.died.empty()) << report.died;
    EXPECT_EQ(report["open"], c.problem ? "no" : "yes") << report["problem"];
    if (c.problem) {
        EXPECT_NE(report["problem"].find(c.problem), std::string::npos) << report["problem"];
    }
    EXPECT_EQ(report["elsewhere"], "") << "made a directory where a refused link leads";
}

INSTANTIATE_TEST_SUITE_P(Cases, StateDirBase, testing::ValuesIn(kBases),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
