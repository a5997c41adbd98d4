// The recovery record: its format and the records it refuses, how it keeps
// to its file, the real time it gives, the way back it drives, and how the
// time slip keeps it. Everything runs on a fake clock and a fake boot.

#include "core/recovery_record.h"
#include "tests/clock/tz_guard.h"
#include "tests/recovery/recovery_fakes.h"
#include "tests/slip/world.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>

namespace velmora {
namespace {

using test::FakeBoot;
using test::StateDirGuard;

constexpr double kSecond = FakeClock::kSecond;
// DateValue counts days, so the .5 is noon. The extra 0.3 s keeps the reading off a whole second,
// where a lost fraction would go unnoticed.
constexpr DateValue kNoonJuly2026 = 46204.5 + 0.3 * kSecond;  // 2026-07-01 12:00:00.3 local

RecoveryRecord SampleRecord()
{
    // In order: the real UTC in microseconds, the boot time in nanoseconds, the boot id, the days
    // to add to the slipped reading to get the real time, and whether sync was on. The entries of
    // kDamaged search the formatted text for these very digits, so a value changed here must be
    // changed there too.
    return {1'782'907'200'300'000, 98'765'432'123'456, test::kBootA, 123.4567890123, true};
}

std::string SampleText()
{
    return FormatRecord(SampleRecord());
}

// Changes the first match and hands the text back unchanged when there is none. DamagedRecord
// relies on that: its ASSERT_NE against the sample text turns a search string that no longer
// matches into a failure.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(RecoveryRecordFormat, ReadsBackWhatItWrote)
{
    // The second record sits at the low edge: one microsecond after the epoch, boot time zero, a
    // negative difference with a small fraction, and sync off. Together the two cover both signs
    // of timeDiff and both sync states.
    for (RecoveryRecord record : {SampleRecord(), RecoveryRecord{1, 0, test::kBootB, -40'000.000001, false}}) {
        const ParsedRecord parsed = ParseRecord(FormatRecord(record));
        ASSERT_TRUE(parsed.record) << parsed.problem;
        EXPECT_EQ(parsed.record->departureUtc, record.departureUtc);
        EXPECT_EQ(parsed.record->departureBootNs, record.departureBootNs);
        EXPECT_EQ(parsed.record->bootId, record.bootId);
        EXPECT_EQ(parsed.record->timeDiff, record.timeDiff);  // to the last bit
        EXPECT_EQ(parsed.record->syncWasOn, record.syncWasOn);
    }
}

// One way to spoil a valid record: damage receives the sample text and returns what is parsed and
// put on disk instead.
struct DamagedCase {
    const char* name;
    std::function<std::string(std::string)> damage;
};

// Most entries alter one property of an otherwise valid text, so the refusal can be traced to it.
// The numeric ones splice digits onto the sample value: replacing the leading 1 of
// real_utc_us=1782907200300000 by -1 makes it negative, and replacing it by 99999999 gives 23
// digits, more than 64 bits hold. For time_diff_days, 123.4567890123 becomes 999999123.4567890123.
const DamagedCase kDamaged[] = {
    {"Empty", [](std::string) { return std::string(); }},
    {"ForeignText", [](std::string) { return std::string("hello=world\n"); }},
    {"LaterVersion", [](std::string t) { return Replaced(t, "record 1", "record 2"); }},
    {"Cut", [](std::string t) { return t.substr(0, t.size() / 2); }},
    {"NoFinalNewline", [](std::string t) { return t.substr(0, t.size() - 1); }},
    {"MissingKey", [](std::string t) { return Replaced(t, "sync_was_on=1\n", ""); }},
    {"DuplicateKey", [](std::string t) { return t + "sync_was_on=1\n"; }},
    {"UnknownKey", [](std::string t) { return t + "owner=someone\n"; }},
    {"NotKeyValue", [](std::string t) { return t + "garbage\n"; }},
    {"RealTimeNotANumber", [](std::string t) { return Replaced(t, "real_utc_us=1", "real_utc_us=x1"); }},
    {"RealTimeBefore1970", [](std::string t) { return Replaced(t, "real_utc_us=1", "real_utc_us=-1"); }},
    {"RealTimeAfter2200", [](std::string t) { return Replaced(t, "real_utc_us=1", "real_utc_us=99999999"); }},
    {"NegativeBootTime", [](std::string t) { return Replaced(t, "boottime_ns=", "boottime_ns=-"); }},
    {"BadBootId", [](std::string t) { return Replaced(t, "0f3c8a52-", "0f3c8a52_"); }},
    {"UpperCaseBootId", [](std::string t) { return Replaced(t, "0f3c8a52", "0F3C8A52"); }},
    {"TimeDiffNotFinite", [](std::string t) { return Replaced(t, "time_diff_days=123.4567890123", "time_diff_days=nan"); }},
    {"TimeDiffTooWide", [](std::string t) { return Replaced(t, "time_diff_days=1", "time_diff_days=9999991"); }},
    {"SyncNeitherOnNorOff", [](std::string t) { return Replaced(t, "sync_was_on=1", "sync_was_on=yes"); }},
};

class DamagedRecord : public testing::TestWithParam<DamagedCase> {};

// Checks the same text twice: first through the parser alone, then as a file through the recorder,
// where find() must report the damage without deleting the file.
TEST_P(DamagedRecord, IsRefusedWithAReasonAndKeptWhereItIs)
{
    const std::string text = GetParam().damage(SampleText());
    ASSERT_NE(text, SampleText()) << "the damage did not apply";
    const ParsedRecord parsed = ParseRecord(text);
    EXPECT_FALSE(parsed.record);
    EXPECT_FALSE(parsed.problem.empty());

    StateDirGuard state;
    // The returned optional holds a problem, so an empty one means success; hence ASSERT_FALSE
    // here and around write() and remove() below.
    ASSERT_FALSE(WriteFileAtomically(state.recordFile(), text));
    FakeBoot boot;
    const RecoveryRecorder recorder(state.recordFile(), boot);
    const RecoveryRecorder::Found found = recorder.find();
    EXPECT_EQ(found.state, RecoveryRecorder::Found::State::Damaged);
    EXPECT_TRUE(recorder.exists());
    // The message has to contain the full path, because the file stays in place and the user needs
    // to know where it is.
    const std::string message = DamagedRecordText(recorder.file(), found.problem);
    EXPECT_NE(message.find(recorder.file().string()), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedRecord, testing::ValuesIn(kDamaged),
                         [](const auto& info) { return std::string(info.param.name); });

// A record file that is not a plain file of this user's is not read at all.
struct FileKindCase {
    const char* name;
    std::function<void(const std::filesystem::path& file)> make;
    RecoveryRecorder::Found::State expected;
};

// Plants a file directly, without the recorder, so that tests can leave contents the recorder
// would not write. The stream is a temporary, so the text is flushed and closed before the
// function returns.
void WriteText(const std::filesystem::path& file, const std::string& text)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// The link, the foreign-owned file and the plain one carry the same valid text, so what gets the
// first two refused is the kind or owner of the file and not its contents.
const FileKindCase kFileKinds[] = {
    {"Missing", [](const auto&) {}, RecoveryRecorder::Found::State::None},
    {"PlainRecord", [](const auto& f) { WriteText(f, SampleText()); }, RecoveryRecorder::Found::State::Usable},
    {"SymbolicLink",
     [](const auto& f) {
         WriteText(f.parent_path() / "elsewhere", SampleText());
         std::filesystem::create_symlink(f.parent_path() / "elsewhere", f);
     },
     RecoveryRecorder::Found::State::Damaged},
    {"Directory", [](const auto& f) { std::filesystem::create_directories(f); }, RecoveryRecorder::Found::State::Damaged},
    {"Fifo",
     [](const auto& f) {
         std::filesystem::create_directories(f.parent_path());
         // Opening a FIFO for reading normally blocks until a writer appears, and none ever does
         // here. If find() opened it that way, the test would hang rather than fail.
         ASSERT_EQ(mkfifo(f.c_str(), 0600), 0);
     },
     RecoveryRecorder::Found::State::Damaged},
    {"OtherOwner",
     [](const auto& f) {
         // The skip returns from this lambda and not from the test body, which therefore asks
         // IsSkipped() after calling make.
         if (!test::HasCapability(CAP_CHOWN))
             GTEST_SKIP() << "giving a file to another user needs CAP_CHOWN, which this process lacks";
         WriteText(f, SampleText());
         ASSERT_EQ(chown(f.c_str(), geteuid() + 1, getegid()), 0);
     },
     RecoveryRecorder::Found::State::Damaged},
    {"Oversized", [](const auto& f) { WriteText(f, SampleText() + std::string(5000, '#')); },
     RecoveryRecorder::Found::State::Damaged},
};

class RecordFileKind : public testing::TestWithParam<FileKindCase> {};

TEST_P(RecordFileKind, OnlyAPlainFileOfThisUserIsRead)
{
    StateDirGuard state;
    GetParam().make(state.recordFile());
    // Without this return a skipped case would go on to look for a Damaged file that was never
    // made.
    if (IsSkipped())
        return;
    FakeBoot boot;
    const RecoveryRecorder::Found found = RecoveryRecorder(state.recordFile(), boot).find();
    EXPECT_EQ(found.state, GetParam().expected) << found.problem;
    // Both sides are booleans: the problem must be empty for None and Usable, and filled for
    // Damaged.
    EXPECT_EQ(found.problem.empty(), GetParam().expected != RecoveryRecorder::Found::State::Damaged);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordFileKind, testing::ValuesIn(kFileKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain file named "blocker" stands where the record's directory would have to be, so creating
// the directory fails whatever the user's permissions are. The failure must come back as text
// naming the path.
TEST(RecoveryRecordFile, WriteFailsPlainlyWhereNoDirectoryCanBe)
{
    StateDirGuard state;
    WriteText(state.recordFile().parent_path().parent_path() / "blocker", "a file, not a directory");
    FakeBoot boot;
    const RecoveryRecorder recorder(state.recordFile().parent_path().parent_path() / "blocker" / "slip.record", boot);
    const std::optional<std::string> problem = recorder.write(SampleRecord());
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("blocker"), std::string::npos) << *problem;
    EXPECT_FALSE(recorder.exists());
}

// Writes twice over the same path and tells the records apart by timeDiff: -1.5 must replace
// 123.4567890123.
TEST(RecoveryRecordFile, ReplacesWholeAndLeavesNoTemporaryFile)
{
    StateDirGuard state;
    FakeBoot boot;
    const RecoveryRecorder recorder(state.recordFile(), boot);
    RecoveryRecord second = SampleRecord();
    second.timeDiff = -1.5;
    ASSERT_FALSE(recorder.write(SampleRecord()));
    ASSERT_FALSE(recorder.write(second));
    EXPECT_EQ(recorder.find().record.timeDiff, -1.5);
    // Counts the directory's entries. Exactly one means that the record is there and that neither
    // write left a temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(recorder.file().parent_path()),
                            std::filesystem::directory_iterator()),
              1);
    struct stat info {};
    ASSERT_EQ(stat(recorder.file().parent_path().c_str(), &info), 0);
    // The directory must be open to its owner alone, with no group or other bits.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_FALSE(recorder.remove());
    EXPECT_FALSE(recorder.exists());
    EXPECT_FALSE(recorder.remove()) << "removing what is gone is no failure";
}

// The real time a record gives, on the boot of the departure and after it.
TEST(RealTimeFromRecord, SameBootCountsBootTimeAfterARestartTheClockAndTimeDiff)
{
    test::TzGuard zone("Europe/Berlin");
    const RecoveryRecord record = SampleRecord();
    // Ten hours are 36,000 s, or 36,000,000,000,000 ns. The extra 7,000 ns in the call below must
    // show up as 7 µs in the result, so the expected value is the departure plus 36,000,000,007
    // µs.
    const std::int64_t tenHoursNs = 36'000'000'000'000;
    const DateValue anyReading = 40'000.25;

    RealTime sameBoot = RealTimeNow(record, record.departureBootNs + tenHoursNs + 7'000, test::kBootA, anyReading);
    ASSERT_TRUE(sameBoot.utc) << sameBoot.problem;
    EXPECT_EQ(*sameBoot.utc, record.departureUtc + tenHoursNs / 1000 + 7);

    // An empty boot id must count as a different boot, not as a match. In both cases the boot
    // counter is ignored and the real time is the local reading plus timeDiff: 40000.25 +
    // 123.4567890123 = 40123.7067890123, converted to UTC.
    for (const char* otherBoot : {test::kBootB, ""}) {
        RealTime restarted = RealTimeNow(record, 5'000'000'000, otherBoot, anyReading);
        ASSERT_TRUE(restarted.utc) << restarted.problem;
        EXPECT_EQ(*restarted.utc, *UtcFromLocal(anyReading + record.timeDiff)) << otherBoot;
    }

    // The same boot with a counter one nanosecond before the departure contradicts itself. The
    // result must be a reason and no time, rather than a fallback to the clock's reading.
    RealTime backwards = RealTimeNow(record, record.departureBootNs - 1, test::kBootA, anyReading);
    EXPECT_FALSE(backwards.utc);
    EXPECT_FALSE(backwards.problem.empty());
}

// A clock that lets a test look around just before it is set.
class WatchedClock : public FakeClock {
public:
    using FakeClock::FakeClock;
    // Runs inside setLocal before the fake clock moves, so it sees the state on disk at that
    // moment. It may stay empty.
    std::function<void()> beforeSet;
    // The calls in the order they arrive, including those the fake clock then refuses.
    std::vector<std::string> calls;

    ClockResult acquire(bool& syncWasOn) override
    {
        calls.push_back("acquire");
        return FakeClock::acquire(syncWasOn);
    }
    ClockResult setLocal(DateValue local) override
    {
        calls.push_back("set");
        if (beforeSet)
            beforeSet();
        return FakeClock::setLocal(local);
    }
    ClockResult restoreSync(bool syncWasOn) override
    {
        calls.push_back(syncWasOn ? "sync on" : "sync stays off");
        return FakeClock::restoreSync(syncWasOn);
    }
};

TEST(ReturnToRealTime, AuthorizesThenSetsTheRealTimeThenSwitchesSyncOnAgain)
{
    test::TzGuard zone("Europe/Berlin");
    WatchedClock clock(kNoonJuly2026);
    ASSERT_TRUE(clock.setLocal(kNoonJuly2026 - 3000.25).ok);  // left slipped by a run long gone
    // Forgets the setting that only prepared the slipped state, so that the order checked below is
    // that of ReturnToRealTime alone.
    clock.calls.clear();
    FakeBoot boot;
    RecoveryRecord record{*UtcFromLocal(kNoonJuly2026), boot.ns, test::kBootA, 3000.25, true};
    clock.advanceSeconds(5 * 3600.0);
    // The fake clock and the fake boot do not drive each other, so a test must advance both by the
    // same amount. On an unchanged boot id this counter is what tells how long ago the departure
    // was.
    boot.advanceSeconds(5 * 3600.0);  // five hours, most of them suspended

    const Returned returned = ReturnToRealTime(clock, boot, record);
    ASSERT_TRUE(returned.clock.ok) << returned.clock.message;
    EXPECT_TRUE(returned.sync.ok) << returned.sync.message;
    // Permission comes first, so a refusal is known before the clock moves; sync comes back last,
    // once the clock is right.
    EXPECT_EQ(clock.calls, (std::vector<std::string>{"acquire", "set", "sync on"}));
    EXPECT_NEAR(clock.reading(), clock.trueNow(), 1e-3 * kSecond);
    EXPECT_TRUE(clock.syncOn);
}

// Refuses at both points where the way back can stop: first when asking for permission, then at
// the setting itself. In the second case sync must be on afterwards, although acquire had already
// succeeded.
TEST(ReturnToRealTime, ARefusalLeavesTheClockAndSyncAsTheyWere)
{
    WatchedClock clock(kNoonJuly2026);
    FakeBoot boot;
    RecoveryRecord record{*UtcFromLocal(kNoonJuly2026), boot.ns, test::kBootA, 1.0, true};
    clock.refuseAcquire = "no";
    EXPECT_FALSE(ReturnToRealTime(clock, boot, record).clock.ok);
    clock.refuseAcquire.reset();
    clock.refuseSet = "no";
    clock.syncOn = true;
    EXPECT_FALSE(ReturnToRealTime(clock, boot, record).clock.ok);
    EXPECT_TRUE(clock.settings.empty());
    EXPECT_TRUE(clock.syncOn);
}

// Where the record is kept, made before the logic that keeps it.
struct RecordPlace {
    StateDirGuard state;
    FakeBoot boot;
    // Declared after state and boot because it is built from both; members are initialised in the
    // order of declaration.
    RecoveryRecorder recorder{state.recordFile(), boot};
};

// The logic wired as the window wires it, in normal mode, with a recorder.
struct Rig : RecordPlace, BasicWorld<WatchedClock> {
    explicit Rig(DateValue now = kNoonJuly2026) : BasicWorld<WatchedClock>(now)
    {
        // The logic receives a pointer to a member of RecordPlace. As RecordPlace is the first
        // base, it is built before the logic and destroyed after it, so the pointer stays valid
        // throughout.
        travel.setRecorder(&recorder);
        setDemo(false);
        clock.syncOn = true;
    }
    void tick() { refresh.Tick(); }
};

class SlipRecord : public testing::TestWithParam<const char*> {
protected:
    // A fixture member, so the zone is in force before the test body builds its Rig and converts
    // local times.
    test::TzGuard zone{GetParam()};
};

TEST_P(SlipRecord, IsOnDiskBeforeTheClockMovesAndGoneAfterBack)
{
    Rig rig;
    std::optional<RecoveryRecorder::Found> atSetting;
    // Reads the record from disk at the moment of each setting. GoBack sets the clock too and so
    // replaces atSetting, which the reference below looks into; the checks on the record must
    // therefore stay ahead of GoBack.
    rig.clock.beforeSet = [&] { atSetting = rig.recorder.find(); };
    rig.keys("0315198507");
    rig.travel.TimeSlip();

    ASSERT_TRUE(rig.controls.slipped()) << rig.controls.status();
    ASSERT_TRUE(atSetting);
    ASSERT_EQ(atSetting->state, RecoveryRecorder::Found::State::Usable) << atSetting->problem;
    const RecoveryRecord& record = atSetting->record;
    EXPECT_EQ(record.departureUtc, *UtcFromLocal(rig.clock.trueNow()));
    EXPECT_EQ(record.departureBootNs, rig.boot.ns);
    EXPECT_EQ(record.bootId, test::kBootA);
    EXPECT_EQ(record.timeDiff, rig.travel.TimeDiff());
    EXPECT_TRUE(record.syncWasOn);

    rig.travel.GoBack();
    EXPECT_FALSE(rig.controls.slipped());
    EXPECT_FALSE(rig.recorder.exists());
    EXPECT_TRUE(rig.clock.syncOn);
}

// Three ways to the real time must agree after a gap of 25,200.4 s between two ticks: the row
// shown by the logic, the record on disk, and Back. The 0.4 s makes a loss of fractions visible.
TEST_P(SlipRecord, SuspendedForHoursTheRowsAndBackAndTheRecordAllFindTheRealTime)
{
    Rig rig;
    rig.keys("11");
    rig.travel.TimeSlip();
    ASSERT_TRUE(rig.controls.slipped());
    rig.tick();
    const double suspended = 7 * 3600 + 0.4;
    rig.clock.advanceSeconds(suspended);
    rig.boot.advanceSeconds(suspended);
    rig.tick();

    DateFields real;
    SplitDate(rig.clock.trueNow(), real);
    EXPECT_EQ(rig.travel.RealTime(), real);
    const RealTime fromRecord = RealTimeNow(rig.recorder.find().record, rig.boot.ns, rig.boot.id, rig.clock.reading());
    ASSERT_TRUE(fromRecord.utc);
    // Both values are in microseconds, so one microsecond of rounding is allowed.
    EXPECT_NEAR(static_cast<double>(*fromRecord.utc), static_cast<double>(*UtcFromLocal(rig.clock.trueNow())), 1.0);

    rig.travel.GoBack();
    // Back may land up to half a second off. The 1e-9 is in days, about 0.09 ms, and absorbs
    // floating-point error.
    EXPECT_LE(std::fabs(rig.clock.reading() - rig.clock.trueNow()), 0.5 * kSecond + 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Zones, SlipRecord, testing::Values("UTC", "Europe/Berlin"),
                         [](const auto& info) {
                             // "Europe/Berlin" names its case "Berlin".
                             const std::string zone = info.param;
                             // For "UTC" find returns npos, and adding 1 wraps it to 0, so the
                             // whole name is kept. The part before the slash has to go because
                             // test names may not contain one.
                             return zone.substr(zone.find('/') + 1);
                         });

// When the record cannot be kept, the time slip is refused, nothing moves,
// and the user reads why.
struct UnrecordedCase {
    const char* name;
    // Called on a finished Rig, just before the time slip is tried.
    std::function<void(Rig&)> arrange;
    const char* says;
};

// The last two entries differ in whether the leftover can be read: a valid record and plain junk
// must both stop the slip, so neither is overwritten.
const UnrecordedCase kUnrecorded[] = {
    {"StateDirCannotBeMade",
     [](Rig& rig) { WriteText(rig.state.recordFile().parent_path(), "a file where the directory belongs"); },
     "could not be saved"},
    {"EarlierRecordLeftOver", [](Rig& rig) { WriteText(rig.state.recordFile(), SampleText()); },
     "still on record"},
    {"DamagedRecordLeftOver", [](Rig& rig) { WriteText(rig.state.recordFile(), "junk"); }, "still on record"},
};

class UnrecordedSlip : public testing::TestWithParam<UnrecordedCase> {};

TEST_P(UnrecordedSlip, IsRefusedAndLeavesClockSyncAndRecordAsTheyWere)
{
    Rig rig;
    GetParam().arrange(rig);
    const auto before = rig.recorder.find();
    rig.keys("0315");
    rig.travel.TimeSlip();

    EXPECT_FALSE(rig.controls.slipped());
    EXPECT_TRUE(rig.clock.settings.empty());
    EXPECT_TRUE(rig.clock.syncOn);
    // The keys typed are too few to reach the year, so a year here would mean that the refused
    // slip had filled it in.
    EXPECT_EQ(rig.entry.DestTime().Year, kUnset);
    EXPECT_NE(rig.controls.status().find(GetParam().says), std::string::npos) << rig.controls.status();
    EXPECT_NE(rig.controls.status().find("did not happen"), std::string::npos) << rig.controls.status();
    // Compares with the state found before the attempt: a leftover record stays as usable or as
    // damaged as it was.
    EXPECT_EQ(rig.recorder.find().state, before.state);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnrecordedSlip, testing::ValuesIn(kUnrecorded),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SlipRecordKeeping, DemoModeWritesNothing)
{
    Rig rig;
    // Rig switches Demo mode off in its constructor, so this toggle switches it on again.
    rig.controls.toggle(CheckMark::mnuF_DemoMode);
    rig.keys("11");
    // Stays in place for GoBack as well, so a setting on the way back fails the test too.
    rig.clock.beforeSet = [] { ADD_FAILURE() << "the clock was set in Demo mode"; };
    rig.travel.TimeSlip();
    ASSERT_TRUE(rig.controls.slipped());
    EXPECT_FALSE(rig.recorder.exists());
    rig.travel.GoBack();
    EXPECT_FALSE(rig.recorder.exists());
}

// The record is written before the clock is set, so a refused setting has to undo the write. What
// that means depends on the start: from the real time the record disappears, while from a slipped
// state the earlier record must be back in place.
TEST(SlipRecordKeeping, ARefusedSettingTakesTheNewRecordBack)
{
    Rig rig;
    rig.keys("11");
    rig.clock.refuseSet = "denied";
    rig.travel.TimeSlip();
    EXPECT_FALSE(rig.controls.slipped());
    EXPECT_FALSE(rig.recorder.exists()) << "a first time slip that failed leaves no record";

    rig.clock.refuseSet.reset();
    // Nothing is typed again: the entry must have survived the refusal for this second attempt to
    // work.
    rig.travel.TimeSlip();
    ASSERT_TRUE(rig.controls.slipped());
    const DateValue firstDiff = rig.travel.TimeDiff();
    rig.keys("9");   // an entry error, then a new valid month
    rig.keys("05");
    rig.clock.refuseSet = "denied";
    rig.clock.advanceSeconds(60);
    rig.boot.advanceSeconds(60);
    rig.travel.TimeSlip();
    const RecoveryRecorder::Found found = rig.recorder.find();
    ASSERT_EQ(found.state, RecoveryRecorder::Found::State::Usable);
    EXPECT_EQ(found.record.timeDiff, firstDiff) << "the record must still lead back from the first time slip";
    // On the same boot this result rests on the departure time and the boot counter and does not
    // use timeDiff, which is why timeDiff has its own check above.
    const RealTime real = RealTimeNow(found.record, rig.boot.ns, rig.boot.id, rig.clock.reading());
    EXPECT_NEAR(static_cast<double>(*real.utc), static_cast<double>(*UtcFromLocal(rig.clock.trueNow())), 1.0);
}

}  // namespace
}  // namespace velmora
