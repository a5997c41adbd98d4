// The recovery record on disk: its keeper refuses a damaged or foreign
// file and keeps it where it is, writes whole, and is written before the
// clock moves and kept through each phase of a time slip, suspend
// included. Everything runs on a fake clock and a fake boot. The record's
// form and the reckoning alone are tests/core/recovery/'s.

#include "core/recovery/reckoning.h"
#include "core/recovery/recovery_record.h"
#include "core/recovery/recovery_recorder.h"
#include "platform/file_recovery_recorder.h"
#include "tests/support/env_guard.h"
#include "tests/support/left_record.h"
#include "tests/support/recovery_fakes.h"
#include "tests/support/sample_record.h"
#include "tests/support/world.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>

namespace velmora {
namespace {

using test::FakeBoot;
using test::SampleRecord;
using test::SampleText;
using test::StateDirGuard;

// 2026-07-01 12:00:00.3, local time.
constexpr DateValue kNoonJuly2026 = 46204.5 + 0.3 * FakeClock::kSecond;

// Each damage that the record's form refuses, written to the file: its
// keeper finds it damaged and leaves it where it is.
class DamagedRecordFile : public testing::TestWithParam<test::DamagedCase> { };

// Each case damages the text of a sound record, so the damage alone can account for the verdict.
// The keeper must also give a reason, and finding must not delete: the file is still there for the
// user afterwards.
TEST_P(DamagedRecordFile, IsFoundDamagedAndKeptWhereItIs)
{
    StateDirGuard state;
    // Asserted, because a write that failed would leave no file and the checks below would then
    // fail for the wrong reason.
    ASSERT_TRUE(WriteFileAtomically(state.recordFile(), GetParam().damage(SampleText())).ok);
    FakeBoot boot;
    const FileRecoveryRecorder recorder(state.recordFile(), boot);
    const RecoveryRecorder::Found found = recorder.find();
    EXPECT_EQ(found.state, RecoveryRecorder::Found::State::Damaged);
    EXPECT_FALSE(found.problem.empty());
    EXPECT_TRUE(recorder.exists());
}

// The case's own name becomes the test's name, so names in the table must be unique and hold only
// characters that GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedRecordFile, testing::ValuesIn(test::kDamagedRecords),
    [](const auto& info) { return std::string(info.param.name); });

// A record file that is not a plain file of this user's is not read at all.
struct FileKindCase {
    const char* name;
    // Puts the case's object at the record's path. It makes whatever parent directories it needs,
    // and runs before the recorder is built.
    std::function<void(const std::filesystem::path& file)> make;
    RecoveryRecorder::Found::State expected;
};

// Writes straight to the path, not through the recorder, so a test can leave there what the
// recorder itself would not. The temporary stream closes at the end of its statement, so the text
// is in the file before anyone reads it.
void WriteText(const std::filesystem::path& file, const std::string& text)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// clang-format off
const FileKindCase kFileKinds[] = {
    {"Missing", [](const auto&) {}, RecoveryRecorder::Found::State::None},
    {"PlainRecord", [](const auto& f) { WriteText(f, SampleText()); }, RecoveryRecorder::Found::State::Usable},
    {"SymbolicLink",
     [](const auto& f) {
         // The link leads to a sound record of this user's, so only the link itself can be the
         // reason for refusal.
         WriteText(f.parent_path() / "elsewhere", SampleText());
         std::filesystem::create_symlink(f.parent_path() / "elsewhere", f);
     },
     RecoveryRecorder::Found::State::Damaged},
    {"Directory", [](const auto& f) { std::filesystem::create_directories(f); }, RecoveryRecorder::Found::State::Damaged},
    {"Fifo",
     [](const auto& f) {
         std::filesystem::create_directories(f.parent_path());
         // Opening a fifo for reading ordinarily blocks until a writer comes, and none does here:
         // a keeper that opened it like a plain file would hang this test.
         ASSERT_EQ(mkfifo(f.c_str(), 0600), 0);
     },
     RecoveryRecorder::Found::State::Damaged},
    {"OtherOwner",
     [](const auto& f) {
         // The skip returns from this lambda only, not from the test that called it; the test body
         // has to ask IsSkipped() itself.
         if (!test::HasCapability(CAP_CHOWN))
             GTEST_SKIP() << "giving a file to another user needs CAP_CHOWN, which this process lacks";
         WriteText(f, SampleText());
         // The text is sound and was written while the file was still ours, so only the owner
         // differs. One above our own user id is certain to be another user, whether or not such
         // an account exists.
         ASSERT_EQ(chown(f.c_str(), geteuid() + 1, getegid()), 0);
     },
     RecoveryRecorder::Found::State::Damaged},
    {"Oversized", [](const auto& f) { WriteText(f, SampleText() + std::string(5000, '#')); },
     RecoveryRecorder::Found::State::Damaged},
};
// clang-format on

class RecordFileKind : public testing::TestWithParam<FileKindCase> { };

TEST_P(RecordFileKind, OnlyAPlainFileOfThisUserIsRead)
{
    StateDirGuard state;
    GetParam().make(state.recordFile());
    // Without this return a skipped OtherOwner case would go on with no file made, find None and
    // fail.
    if (IsSkipped())
        return;
    FakeBoot boot;
    const RecoveryRecorder::Found found = FileRecoveryRecorder(state.recordFile(), boot).find();
    EXPECT_EQ(found.state, GetParam().expected) << found.problem;
    // A problem text goes with Damaged and with nothing else. For "Missing" both sides are true,
    // as None needs no explanation; for "Fifo" both are false.
    EXPECT_EQ(
        found.problem.empty(), GetParam().expected != RecoveryRecorder::Found::State::Damaged);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordFileKind, testing::ValuesIn(kFileKinds),
    [](const auto& info) { return std::string(info.param.name); });

// The record's directory would have to be "blocker", which is a plain file. This stops root as
// well, which a directory without write permission would not.
TEST(RecoveryRecordFile, WriteFailsPlainlyWhereNoDirectoryCanBe)
{
    StateDirGuard state;
    WriteText(
        state.recordFile().parent_path().parent_path() / "blocker", "a file, not a directory");
    FakeBoot boot;
    const FileRecoveryRecorder recorder(
        state.recordFile().parent_path().parent_path() / "blocker" / "slip.record", boot);
    const Result written = recorder.write(SampleRecord());
    ASSERT_FALSE(written.ok);
    // The message has to name the path in the way, so that the user can find it.
    EXPECT_NE(written.message.find("blocker"), std::string::npos) << written.message;
    EXPECT_FALSE(recorder.exists());
}

TEST(RecoveryRecordFile, ReplacesWholeAndLeavesNoTemporaryFile)
{
    StateDirGuard state;
    FakeBoot boot;
    const FileRecoveryRecorder recorder(state.recordFile(), boot);
    RecoveryRecord second = SampleRecord();
    // Minus 1.5 seconds in microseconds; it marks the second record, so that the find below shows
    // which write the file holds.
    second.offsetUs = -1'500'000;
    ASSERT_TRUE(recorder.write(SampleRecord()).ok);
    ASSERT_TRUE(recorder.write(second).ok);
    EXPECT_EQ(recorder.find().record.offsetUs, -1'500'000);
    // Counts the directory's entries, which the iterator gives without "." and "..". The record
    // alone makes 1; a temporary file left by either write would make 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(recorder.file().parent_path()),
                  std::filesystem::directory_iterator()),
        1);
    struct stat info { };
    ASSERT_EQ(stat(recorder.file().parent_path().c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions: the directory must be open to
    // its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_TRUE(recorder.remove().ok);
    EXPECT_FALSE(recorder.exists());
    EXPECT_TRUE(recorder.remove().ok) << "removing what is gone is no failure";
}

// A recorder that notes the phase of every record it writes.
class LoggingRecorder : public FileRecoveryRecorder {
public:
    using FileRecoveryRecorder::FileRecoveryRecorder;
    // Mutable because write() is const in the interface, yet has to add to this list.
    mutable std::vector<SlipPhase> phases;

    // Notes the phase before the write is tried, so a write that fails is listed too.
    Result write(const RecoveryRecord& record) const override
    {
        phases.push_back(record.phase);
        return FileRecoveryRecorder::write(record);
    }
};

// The logic wired as the window wires it, in normal mode, with a recorder
// that measures against the fake clock's boot.
struct Rig : World {
    // World is built before the recorder, a member of Rig, so the recorder can be handed over only
    // in the body. Demo mode is turned off because it keeps no record, and sync starts on so that
    // a test can see it recorded and restored.
    explicit Rig(DateValue now = kNoonJuly2026)
        : World(now)
    {
        errands.setRecorder(&recorder);
        setDemo(false);
        clock.syncOn = true;
    }
    void tick() { refresh.Tick(); }

    // Must stay declared before the recorder, whose path comes from it; it also outlives the
    // recorder.
    StateDirGuard state;
    LoggingRecorder recorder{state.recordFile(), clock};
};

class SlipRecord : public testing::TestWithParam<const char*> {
protected:
    // Set up with the fixture, so the zone is in force before the test body builds its Rig.
    test::TzGuard zone{GetParam()};
};

TEST_P(SlipRecord, IsOnDiskBeforeTheClockMovesSaysEachPhaseAndIsGoneAfterBack)
{
    Rig rig;
    std::optional<RecoveryRecorder::Found> atSetting;
    // Reads the file at the moment of the move, so it captures what a kill just then would leave
    // behind.
    rig.clock.beforeMove = [&] { atSetting = rig.recorder.find(); };
    const UtcMicros departure = rig.clock.trueUtc();
    const std::int64_t departureBoot = rig.clock.bootTimeNs();
    rig.keys("0315198507");
    rig.travel.TimeSlip();

    ASSERT_TRUE(rig.travel.Slipped()) << rig.controls.status();
    ASSERT_TRUE(atSetting);
    ASSERT_EQ(atSetting->state, RecoveryRecorder::Found::State::Usable) << atSetting->problem;
    // A reference into atSetting, which the hook fills anew whenever it runs; checks through it
    // belong before GoBack().
    const RecoveryRecord& record = atSetting->record;
    EXPECT_EQ(record.phase, SlipPhase::Departing);
    EXPECT_EQ(record.departureUtc, departure);
    EXPECT_EQ(record.departureBootNs, departureBoot);
    EXPECT_EQ(record.bootId, rig.clock.bootId());
    EXPECT_EQ(record.offsetUs, rig.travel.SlipOffsetUs());
    // The offset is the slipped clock minus the real time, so a time slip into the past has a
    // negative one.
    EXPECT_EQ(record.offsetUs, rig.clock.clockUtc() - rig.clock.trueUtc());
    EXPECT_EQ(record.fromOffsetUs, 0);
    EXPECT_TRUE(record.syncWasOn);
    const RecoveryRecorder::Found slipped = rig.recorder.find();
    EXPECT_EQ(slipped.record.phase, SlipPhase::Slipped);
    EXPECT_EQ(slipped.record.offsetUs, record.offsetUs);

    rig.travel.GoBack();
    EXPECT_FALSE(rig.travel.Slipped());
    EXPECT_FALSE(rig.recorder.exists());
    EXPECT_TRUE(rig.clock.syncOn);
    // Back's move is on record before it is sent: a kill while it waits
    // leaves a record that says a move may still land.
    EXPECT_EQ(rig.recorder.phases,
        (std::vector<SlipPhase>{
            SlipPhase::Departing, SlipPhase::Slipped, SlipPhase::Returning, SlipPhase::Returned}));
}

TEST_P(SlipRecord, SuspendedForHoursTheRowsAndBackAndTheRecordAllFindTheRealTime)
{
    Rig rig;
    rig.keys("11");
    rig.travel.TimeSlip();
    ASSERT_TRUE(rig.travel.Slipped());
    rig.tick();
    // From 12:00:00.3 this brings the real time to 19:00:00.7. Nothing ran meanwhile, so the real
    // time cannot come from counting ticks.
    rig.clock.advanceSeconds(7 * 3600 + 0.4);  // no tick: the machine sleeps
    rig.tick();

    FollowSystemZone();
    EXPECT_EQ(rig.travel.RealTime(), LocalOf(rig.clock.trueUtc()).shown);
    const RecoveryRecord record = rig.recorder.find().record;
    // Reckons from the file and the clock alone, as a later run would have to, without the running
    // logic's own memory.
    const Reckoning reckoning = Reckon(record, test::CircumstancesOf(rig.clock));
    EXPECT_EQ(reckoning.verdict, Reckoning::Verdict::Away);
    EXPECT_EQ(reckoning.realUtc, rig.clock.trueUtc());

    rig.travel.GoBack();
    EXPECT_EQ(rig.clock.clockUtc(), rig.clock.trueUtc());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Zones, SlipRecord, testing::Values("UTC", "Europe/Berlin"),
                         [](const auto& info) {
                             // "Europe/Berlin" names its case "Berlin".
                             const std::string zone = info.param;
                             // "UTC" has no slash: find() gives npos, adding 1 wraps it to 0, and
                             // the whole name is kept. A slash is not allowed in a test's name.
                             return zone.substr(zone.find('/') + 1);
        // clang-format on
    });

// When the record cannot be kept, the time slip is refused, nothing moves,
// and the user reads why.
struct UnrecordedCase {
    const char* name;
    std::function<void(Rig&)> arrange;
    const char* says;
};

// clang-format off
const UnrecordedCase kUnrecorded[] = {
    {"StateDirCannotBeMade",
     [](Rig& rig) { WriteText(rig.state.recordFile().parent_path(), "a file where the directory belongs"); },
     "could not be saved"},
    {"EarlierRecordLeftOver", [](Rig& rig) { WriteText(rig.state.recordFile(), SampleText()); },
     "still on record"},
    {"DamagedRecordLeftOver", [](Rig& rig) { WriteText(rig.state.recordFile(), "junk"); }, "still on record"},
};
// clang-format on

class UnrecordedSlip : public testing::TestWithParam<UnrecordedCase> { };

TEST_P(UnrecordedSlip, IsRefusedAndLeavesClockSyncAndRecordAsTheyWere)
{
    Rig rig;
    GetParam().arrange(rig);
    // Taken after the arranging, since the cases start from different states; the last check asks
    // only that the refusal left that state alone.
    const auto before = rig.recorder.find();
    rig.keys("0315");
    rig.travel.TimeSlip();

    EXPECT_FALSE(rig.travel.Slipped());
    EXPECT_TRUE(rig.clock.settings.empty());
    EXPECT_TRUE(rig.clock.syncOn);
    // Only month and day were keyed, so a year here would mean that the refused time slip had
    // written its destination back into the entry.
    EXPECT_EQ(rig.entry.DestTime().Year, kUnset);
    EXPECT_NE(rig.controls.status().find(GetParam().says), std::string::npos)
        << rig.controls.status();
    EXPECT_NE(rig.controls.status().find("did not happen"), std::string::npos)
        << rig.controls.status();
    EXPECT_EQ(rig.recorder.find().state, before.state);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnrecordedSlip, testing::ValuesIn(kUnrecorded),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SlipRecordKeeping, DemoModeWritesNothing)
{
    Rig rig;
    rig.controls.toggle(CheckMark::mnuF_DemoMode);
    rig.keys("11");
    // Demo mode still counts as slipped, so Slipped() alone cannot show that the clock was left
    // alone; this hook fails the test if it is moved.
    rig.clock.beforeMove = [] { ADD_FAILURE() << "the clock was set in Demo mode"; };
    rig.travel.TimeSlip();
    ASSERT_TRUE(rig.travel.Slipped());
    EXPECT_FALSE(rig.recorder.exists());
    rig.travel.GoBack();
    EXPECT_FALSE(rig.recorder.exists());
}

// The record goes to disk before the clock is set, so a refusal comes when it is already there. A
// first try must remove it; a later try must leave the record of the time slip still in force.
TEST(SlipRecordKeeping, ARefusedSettingTakesTheNewRecordBack)
{
    Rig rig;
    rig.keys("11");
    rig.clock.refuseSet = "denied";
    rig.travel.TimeSlip();
    EXPECT_FALSE(rig.travel.Slipped());
    EXPECT_FALSE(rig.recorder.exists()) << "a first time slip that failed leaves no record";

    rig.clock.refuseSet.reset();
    rig.travel.TimeSlip();
    ASSERT_TRUE(rig.travel.Slipped());
    const std::int64_t firstOffset = rig.travel.SlipOffsetUs();
    rig.keys("9");  // an entry error, then a new valid month
    rig.keys("05");
    rig.clock.refuseSet = "denied";
    // Lets real time run on past the first departure, so the reckoning below has a minute to
    // account for and cannot pass by repeating the departure time.
    rig.clock.advanceSeconds(60);
    rig.travel.TimeSlip();
    const RecoveryRecorder::Found found = rig.recorder.find();
    ASSERT_EQ(found.state, RecoveryRecorder::Found::State::Usable);
    EXPECT_EQ(found.record.phase, SlipPhase::Slipped);
    EXPECT_EQ(found.record.offsetUs, firstOffset)
        << "the record must still lead back from the first time slip";
    const Reckoning reckoning = Reckon(found.record, test::CircumstancesOf(rig.clock));
    EXPECT_EQ(reckoning.realUtc, rig.clock.trueUtc());
    EXPECT_EQ(reckoning.offsetUs, firstOffset);
}

}  // namespace
}  // namespace velmora
