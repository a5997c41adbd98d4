/*
 * Keeps the record of a time slip on disk, works out the real time from it and takes the clock
 * back there. RecoveryRecorder writes, finds and removes the record; Reckon compares a found one
 * with the present clock and boot, and StartupRecoveryPrompt puts the outcome to the user.
 * RecoverFromRecord then passes the same record and reckoning to ReturnToRealTime, which moves the
 * clock through a chain of callbacks, and removes the record once the clock is right. The recorder
 * remembers what it last wrote, to tell its own file from another run's.
 */
#include "core/recovery_record.h"

#include "platform/state_dir.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace velmora {

namespace {

constexpr std::string_view kMagic = "velmora-slip-record 2";
constexpr std::string_view kKeys[] = {"phase", "real_utc_us", "boottime_ns", "boot_id",
                                      "offset_us", "from_offset_us", "sync_was_on"};
// The first version, written before the phase was kept: read as a record of
// a time slip in force, its offset a local span in days.
constexpr std::string_view kMagicV1 = "velmora-slip-record 1";
constexpr std::string_view kKeysV1[] = {"real_utc_us", "boottime_ns", "boot_id", "time_diff_days",
                                        "sync_was_on"};

// The widest offset a time slip can make: the whole settable range.
constexpr std::int64_t kMaxOffsetUs = kSettableLimit - kEarliestSettable;
constexpr double kMicrosPerDay = 86'400e6;

// The whole text must be the number: "12x" and "12 " are refused because from_chars stops before
// the end, and a value too large for Number gives an error. As value may already be changed on
// failure, callers drop it then. For a double, "inf" and "nan" get through here.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value)
{
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc() && last == end;
}

// The kernel's form: 8-4-4-4-12 lower-case hex digits.
bool IsBootId(std::string_view id)
{
    if (id.size() != 36)
        return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        // Eight digits put the first dash at 8, and each group of four puts the next one 5 further
        // on: 13, 18 and 23. The last 12 digits fill 24 to 35.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

const char* PhaseName(SlipPhase phase)
{
    switch (phase) {
    case SlipPhase::Departing: return "departing";
    case SlipPhase::Slipped: return "slipped";
    case SlipPhase::Returned: return "returned";
    }
    // Reached only by a value outside the enum.
    return "slipped";
}

// Compares with PhaseName's own words, so writing and reading cannot drift apart. A new phase must
// join this list too, or records that carry it are refused.
std::optional<SlipPhase> PhaseNamed(std::string_view name)
{
    for (SlipPhase phase : {SlipPhase::Departing, SlipPhase::Slipped, SlipPhase::Returned}) {
        if (name == PhaseName(phase))
            return phase;
    }
    return std::nullopt;
}

// An empty record is what marks failure, and the callers test that. The problem is a clause
// without a full stop, since it ends up in brackets inside DamagedRecordText's sentence.
ParsedRecord Refused(std::string problem)
{
    return {std::nullopt, std::move(problem)};
}

// key=value lines after the magic line; each known key exactly once.
template <std::size_t N>
std::optional<std::string> SplitLines(std::string_view text, const std::string_view (&keys)[N],
                                      std::map<std::string, std::string>& values)
{
    std::size_t lineNo = 1;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos)
            return "line " + std::to_string(lineNo + 1) + " does not end";
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        ++lineNo;
        // Splits at the first '=', so a value may hold more of them. An empty line has none and is
        // refused.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return "line " + std::to_string(lineNo) + " is not key=value";
        const std::string key(line.substr(0, eq));
        bool known = false;
        for (std::string_view k : keys)
            known = known || k == key;
        if (!known)
            return "unknown key " + key;
        if (!values.emplace(key, std::string(line.substr(eq + 1))).second)
            return "key " + key + " appears twice";
    }
    // With this check passed, each key is in the map, so the callers' values["..."] finds an entry
    // rather than adding an empty one. The order of the lines does not matter.
    for (std::string_view k : keys) {
        if (!values.count(std::string(k)))
            return "key " + std::string(k) + " is missing";
    }
    return std::nullopt;
}

// An instant as the user reads it in the local time zone, to the second
// that has begun.
std::string LocalDateTimeText(UtcMicros instant)
{
    // Done at each call, so that a zone changed while the program runs shows in the next text.
    FollowSystemZone();
    const DateFields f = LocalOf(instant).shown;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", f.Year, f.Month, f.Day, f.Hour,
                  f.Minute, f.Second);
    return text;
}

}  // namespace

// Writes whatever it is given; write() runs CheckRecord first. The keys must be those of kKeys,
// since SplitLines refuses both an unknown and a missing one.
std::string FormatRecord(const RecoveryRecord& record)
{
    return std::string(kMagic) + "\n"
        + "phase=" + PhaseName(record.phase) + "\n"
        + "real_utc_us=" + std::to_string(record.departureUtc) + "\n"
        + "boottime_ns=" + std::to_string(record.departureBootNs) + "\n"
        + "boot_id=" + record.bootId + "\n"
        + "offset_us=" + std::to_string(record.offsetUs) + "\n"
        + "from_offset_us=" + std::to_string(record.fromOffsetUs) + "\n"
        + "sync_was_on=" + (record.syncWasOn ? "1" : "0") + "\n";
}

// The one set of limits for writing and for reading both versions, so a record that write() lets
// through is not refused for its values when it is read back. No value means no problem.
std::optional<std::string> CheckRecord(const RecoveryRecord& record)
{
    if (!IsSettableUtc(record.departureUtc))
        return "the real time at departure lies outside the years the clock can take";
    if (record.departureBootNs < 0)
        return "the boot time at departure is negative";
    if (!IsBootId(record.bootId))
        return "the boot id is not one the kernel gives";
    if (record.offsetUs < -kMaxOffsetUs || record.offsetUs > kMaxOffsetUs
        || record.fromOffsetUs < -kMaxOffsetUs || record.fromOffsetUs > kMaxOffsetUs)
        return "the time difference is out of range";
    return std::nullopt;
}

namespace {

ParsedRecord ParseVersion1(std::string_view text)
{
    std::map<std::string, std::string> values;
    if (auto problem = SplitLines(text, kKeysV1, values))
        return Refused(*problem);
    RecoveryRecord record;
    record.phase = SlipPhase::Slipped;
    record.bootId = values["boot_id"];
    double timeDiff = 0;
    if (!ParseNumber(values["real_utc_us"], record.departureUtc))
        return Refused("real_utc_us is not a whole number");
    if (!ParseNumber(values["boottime_ns"], record.departureBootNs))
        return Refused("boottime_ns is not a whole number");
    if (!ParseNumber(values["time_diff_days"], timeDiff))
        return Refused("time_diff_days is not a number");
    // The finite check must stay: a comparison with NaN is false and would let it through. The
    // range check comes before llround, whose result is unspecified for a value that does not fit.
    if (!std::isfinite(timeDiff) || std::fabs(timeDiff) * kMicrosPerDay > static_cast<double>(kMaxOffsetUs))
        return Refused("the time difference is out of range");
    // The sign turns round because offsetUs is the clock minus the real time. A difference of 1.5
    // days becomes -129'600'000'000: the clock reads a day and a half behind.
    record.offsetUs = -std::llround(timeDiff * kMicrosPerDay);  // the real time minus the clock, in days
    const std::string& sync = values["sync_was_on"];
    if (sync != "0" && sync != "1")
        return Refused("sync_was_on is neither 0 nor 1");
    record.syncWasOn = sync == "1";
    if (auto problem = CheckRecord(record))
        return Refused(*problem);
    return {record, {}};
}

}  // namespace

ParsedRecord ParseRecord(std::string_view text)
{
    // Comparing the line break as well keeps a first line ending in "10" from passing as version
    // 1.
    if (text.substr(0, kMagicV1.size() + 1) == std::string(kMagicV1) + "\n")
        return ParseVersion1(text.substr(kMagicV1.size() + 1));
    if (text.substr(0, kMagic.size() + 1) != std::string(kMagic) + "\n")
        return Refused("it is not a Velmora time slip record of a known version");
    text.remove_prefix(kMagic.size() + 1);

    std::map<std::string, std::string> values;
    if (auto problem = SplitLines(text, kKeys, values))
        return Refused(*problem);

    RecoveryRecord record;
    const std::optional<SlipPhase> phase = PhaseNamed(values["phase"]);
    if (!phase)
        return Refused("phase is none of departing, slipped and returned");
    record.phase = *phase;
    record.bootId = values["boot_id"];
    const std::string& sync = values["sync_was_on"];
    if (!ParseNumber(values["real_utc_us"], record.departureUtc))
        return Refused("real_utc_us is not a whole number");
    if (!ParseNumber(values["boottime_ns"], record.departureBootNs))
        return Refused("boottime_ns is not a whole number");
    if (!ParseNumber(values["offset_us"], record.offsetUs))
        return Refused("offset_us is not a whole number");
    if (!ParseNumber(values["from_offset_us"], record.fromOffsetUs))
        return Refused("from_offset_us is not a whole number");
    if (sync != "0" && sync != "1")
        return Refused("sync_was_on is neither 0 nor 1");
    record.syncWasOn = sync == "1";
    if (auto problem = CheckRecord(record))
        return Refused(*problem);
    return {record, {}};
}

// The sources are tried from the surest down: the boot time in the departure's own boot, then a
// synchronised clock, then the lines the clock may run on. Without a boot id the time since
// start-up is not added to the earliest real time, as this may still be the same boot: up 5 hours
// at departure and 6 now, only 1 hour has passed, not 6.
Reckoning Reckon(const RecoveryRecord& record, const Circumstances& now)
{
    using Verdict = Reckoning::Verdict;
    using Because = Reckoning::Because;
    Reckoning r;
    // Two empty ids must not count as the same boot, or boot times of different boots would be
    // compared.
    r.sameBoot = !now.bootIdNow.empty() && now.bootIdNow == record.bootId;
    // Returns a copy of r with whatever was filled in so far. With Unknown, only why is meant to
    // be used; realUtc may be unset or out of range.
    auto unknown = [&r](std::string why) {
        r.verdict = Verdict::Unknown;
        r.why = std::move(why);
        return r;
    };

    if (r.sameBoot) {
        if (now.bootNowNs < record.departureBootNs)
            return unknown("the time since start-up is less than at departure");
        r.because = Because::BootTime;
        r.realUtc = record.anchor().at(now.bootNowNs);
    } else if (now.clockSynchronized.value_or(false)) {
        r.because = Because::NetworkTime;
        r.realUtc = now.clockUtc;
    } else {
        // Restarted since (or the boot cannot be told): the real time is no
        // earlier than the departure, plus the time since this boot began
        // when this is another boot. The clock runs on one of the lines the
        // phase allows, or on the real time's own (offset 0) if anyone put
        // it right; the lines it can be on are those that give a real time
        // no earlier than that.
        const UtcMicros earliest = record.departureUtc
            + (now.bootIdNow.empty() ? 0 : now.bootNowNs / 1000) - kRightWithinUs;
        std::int64_t lines[3] = {0, record.offsetUs, record.fromOffsetUs};
        // The count cuts the array, so its order matters: the real time's line comes first for
        // each phase, then the slip's, and the line the move started from only while departing,
        // when the move may not have landed.
        const int count = record.phase == SlipPhase::Returned ? 1
            : record.phase == SlipPhase::Slipped                ? 2
                                                                : 3;
        std::optional<std::int64_t> taken;
        for (int i = 0; i < count; ++i) {
            if (now.clockUtc - lines[i] >= earliest && (!taken || lines[i] > *taken))
                taken = lines[i];  // the greater offset, the earlier the real time
        }
        if (!taken)
            return unknown("the clock reads earlier than the real time can be");
        const bool zeroFits = now.clockUtc >= earliest;
        r.realUtc = now.clockUtc - *taken;
        r.because = *taken == 0
            ? (record.phase == SlipPhase::Returned ? Because::BackHadSetIt : Because::FitsRealTime)
            : !zeroFits                                           ? Because::ReadsTooEarly
            : now.clockUtc - record.departureUtc > kLongestAbsenceUs ? Because::ReadsTooLate
                                                                  : Because::FitsBoth;
    }
    if (!IsSettableUtc(r.realUtc))
        return unknown("the real time worked out from it lies outside the years the clock can take");
    // Comes to 0 for a synchronised clock and to the line taken after a restart; only in the same
    // boot is it a fresh measurement.
    r.offsetUs = now.clockUtc - r.realUtc;
    // The size is looked at first: an offset within kRightWithinUs is Right even where both lines
    // fit, so Unsure is kept for a difference that matters.
    r.verdict = std::llabs(r.offsetUs) <= kRightWithinUs ? Verdict::Right
        : r.because == Because::FitsBoth                 ? Verdict::Unsure
                                                         : Verdict::Away;
    return r;
}

namespace {

// One return to the real time, from authorization to the sync switched on
// again; it lives until its last answer.
struct Return : std::enable_shared_from_this<Return> {
    // Held by reference, like the recorder behind its pointer: both must live until done has been
    // called.
    Clock& clock;
    const RecoveryRecorder* recorder;
    RecoveryRecord record;
    Reckoning reckoning;
    std::function<void(const Returned&)> done;
    bool syncIsOn = false;

    Return(Clock& c, const RecoveryRecorder* r, RecoveryRecord rec, Reckoning reck,
           std::function<void(const Returned&)> d)
        : clock(c), recorder(r), record(std::move(rec)), reckoning(std::move(reck)), done(std::move(d))
    {
    }

    // Needs a shared_ptr to own the object already, or shared_from_this throws. Each callback
    // holds self, which keeps the object alive between answers. Authorization comes first, so a
    // refusal ends the return with clock, sync and record untouched.
    void start()
    {
        auto self = shared_from_this();
        clock.authorize([self](const ClockResult& r) {
            if (!r.ok)
                return self->done({r, {}});
            self->clock.readSync([self](const ClockResult& read, bool on) { self->syncKnown(read, on); });
        });
    }

    void syncKnown(const ClockResult& read, bool on)
    {
        if (!read.ok)
            return done({read, {}});
        if (!on)
            return move();
        // Switched on since the time slip: on record before it goes off,
        // so that a kill in between still switches it on again.
        syncIsOn = true;
        // A null recorder means that no record is kept, and one that already says the sync was on
        // needs no second write. The change goes into a copy; syncIsOn carries it through the rest
        // of this return. If the write fails, the sync has not been touched yet.
        if (recorder && !record.syncWasOn) {
            RecoveryRecord withSync = record;
            withSync.syncWasOn = true;
            if (auto problem = recorder->write(withSync))
                return done({ClockResult::failure("The way back could not be saved: " + *problem), {}});
        }
        auto self = shared_from_this();
        // The clock moves only after the sync is off, since a running time service could set it
        // again during the move. If switching off fails, nothing is moved.
        clock.switchSync(false, [self](const ClockResult& off) {
            if (!off.ok)
                return self->done({off, {}});
            self->move();
        });
    }

    // Worked out at the call: in the departure's boot the real time runs on
    // exactly; after a restart only the offset between the lines is known.
    void move()
    {
        auto self = shared_from_this();
        clock.stepBy(
            [self] {
                // Both branches give the real time minus the clock: a clock 10 days ahead is
                // stepped by -10 days. The reckoning's realUtc is not used, because it has aged
                // since it was worked out, by 40 s if the user took 40 s to answer, while the
                // offset still holds.
                if (self->reckoning.sameBoot)
                    return self->record.anchor().at(self->clock.bootTimeNs()) - self->clock.readUtc();
                return -self->reckoning.offsetUs;
            },
            [self](const ClockResult& moved) {
                // The clock has not moved, so the sync goes back to how this return found it, not
                // to what the record says. The move's failure is what gets reported, whatever
                // comes of the sync.
                if (!moved.ok) {
                    return self->clock.restoreSync(self->syncIsOn, [self, moved](const ClockResult&) {
                        self->done({moved, {}});
                    });
                }
                // The clock counts as returned even if the sync fails; that result travels
                // separately, so the caller can tell the two apart.
                self->clock.restoreSync(self->record.syncWasOn || self->syncIsOn,
                                        [self](const ClockResult& sync) { self->done({ClockResult::success(), sync}); });
            });
    }
};

}  // namespace

// Calls done once the outcome is known, which for Unknown is before this returns. Unsure is moved
// just like Away, so the caller must have asked the user first. Right changes no clock and needs
// no Return object.
void ReturnToRealTime(Clock& clock, const RecoveryRecorder* recorder, const RecoveryRecord& record,
                      const Reckoning& reckoning, std::function<void(const Returned&)> done)
{
    switch (reckoning.verdict) {
    case Reckoning::Verdict::Unknown:
        return done({ClockResult::failure("The real time cannot be worked out: " + reckoning.why + "."), {}});
    case Reckoning::Verdict::Right:
        // Nothing to set; the sync only, if the time slip switched it off.
        return clock.restoreSync(record.syncWasOn, [done = std::move(done)](const ClockResult& sync) {
            done({ClockResult::success(), sync});
        });
    case Reckoning::Verdict::Away:
    case Reckoning::Verdict::Unsure:
        break;
    }
    std::make_shared<Return>(clock, recorder, record, reckoning, std::move(done))->start();
}

RecoveryRecorder::RecoveryRecorder(std::filesystem::path file, const BootInfo& boot)
    : file_(std::move(file)), boot_(boot)
{
}

// The boot id is read here and stored beside the anchor's boot time, because that time means
// something only within its own boot. The anchor must therefore come from the current one.
RecoveryRecord RecoveryRecorder::record(SlipPhase phase, const RealTimeAnchor& anchor,
                                        std::int64_t offsetUs, std::int64_t fromOffsetUs,
                                        bool syncWasOn) const
{
    RecoveryRecord record;
    record.phase = phase;
    record.departureUtc = anchor.utc;
    record.departureBootNs = anchor.bootNs;
    record.bootId = boot_.bootId();
    record.offsetUs = offsetUs;
    record.fromOffsetUs = fromOffsetUs;
    record.syncWasOn = syncWasOn;
    return record;
}

// No value means that this copy may set the clock, which is also the answer where no lock was
// given. Busy and Unavailable get different texts, as only the first means that another copy is
// running.
std::optional<std::string> RecoveryRecorder::claim() const
{
    if (!lock_)
        return std::nullopt;
    switch (lock_->hold()) {
    case RunLock::State::Held:
        return std::nullopt;
    case RunLock::State::Busy:
        return "Another copy of Velmora is running: only that one may set the clock.";
    case RunLock::State::Unavailable:
        break;
    }
    return "The run lock cannot be held: " + lock_->problem();
}

std::optional<std::string> RecoveryRecorder::write(const RecoveryRecord& record) const
{
    // Checked before the file is touched, so a bad record does not replace a good one.
    if (auto problem = CheckRecord(record))
        return problem;
    const std::string text = FormatRecord(record);
    std::optional<FileId> id;
    auto problem = WriteFileAtomically(file_, text, &id);
    // Depends on the id, not on success: if an id comes back along with a problem, the file is
    // still remembered as this run's own.
    if (id)
        written_ = Written{*id, text};
    return problem;
}

std::optional<std::string> RecoveryRecorder::remove() const
{
    auto problem = RemoveFileDurably(file_);
    // After a failed removal the file may still be there, and written_ is kept so that it is still
    // known as this run's.
    if (!problem)
        written_.reset();
    return problem;
}

bool RecoveryRecorder::leftByAnotherRun() const
{
    const OwnFile file = ReadOwnFile(file_, kMaxBytes);
    if (file.status == OwnFile::Status::Missing)
        return false;
    // A directory that cannot be trusted is refused when the record is
    // written; only a file that is there can be someone else's.
    if (file.status == OwnFile::Status::Refused)
        return exists();
    // Both must match: the id shows a file put in place of this run's, even with equal text, and
    // the text shows one changed in place. If this run has written nothing, any file that can be
    // read counts as another's.
    return !(written_ && file.id == written_->id && file.text == written_->text);
}

bool RecoveryRecorder::exists() const
{
    std::error_code ignored;
    // Does not follow links, so a link to nothing counts as there. An error other than "not found"
    // gives another type and also counts as there, which is the cautious answer.
    return std::filesystem::symlink_status(file_, ignored).type() != std::filesystem::file_type::not_found;
}

// Only Usable carries a record. A file that was refused and one that does not parse are both
// Damaged, each with its own problem, so neither passes for a missing record.
RecoveryRecorder::Found RecoveryRecorder::find() const
{
    const OwnFile file = ReadOwnFile(file_, kMaxBytes);
    switch (file.status) {
    case OwnFile::Status::Missing:
        return {};
    case OwnFile::Status::Refused:
        return {Found::State::Damaged, {}, file.problem};
    case OwnFile::Status::Read:
        break;
    }
    ParsedRecord parsed = ParseRecord(file.text);
    if (!parsed.record)
        return {Found::State::Damaged, {}, parsed.problem};
    return {Found::State::Usable, *parsed.record, {}};
}

// Without the run lock nothing is asked, since another copy may be using the record. Damaged and
// Unknown only warn; a Question carries the reckoning that its text describes, which a Yes has to
// act on.
StartupPrompt StartupRecoveryPrompt(bool holdsRunLock, const RecoveryRecorder::Found& found,
                                    const std::filesystem::path& file, const Circumstances& now)
{
    using State = RecoveryRecorder::Found::State;
    using Because = Reckoning::Because;
    if (!holdsRunLock || found.state == State::None)
        return {};
    if (found.state == State::Damaged)
        return {StartupPrompt::Kind::Warning, DamagedRecordText(file, found.problem), false, {}};
    const Reckoning reckoning = Reckon(found.record, now);
    if (reckoning.verdict == Reckoning::Verdict::Unknown)
        return {StartupPrompt::Kind::Warning, DamagedRecordText(file, reckoning.why), false, {}};

    std::string text = "Velmora ended last time while a time slip was in force";
    if (!reckoning.sameBoot)
        text += now.bootIdNow.empty() ? ", and this computer may have restarted since."
                                      : ", and this computer has restarted since.";
    else
        text += ".";
    const std::string reads = "The clock reads:  " + LocalDateTimeText(now.clockUtc) + "\n";
    const std::string record = "\n\n(Record: " + file.string() + ")";

    if (reckoning.verdict == Reckoning::Verdict::Right) {
        // The last group also takes FitsBoth, ReadsTooEarly and ReadsTooLate: they get here when
        // the slip's offset is so small that Reckon calls the clock right.
        switch (reckoning.because) {
        case Because::NetworkTime:
            text += " The system's time service reports the clock synchronised with network time:"
                    " it is right already.";
            break;
        case Because::BackHadSetIt:
            text += " Back had set the clock to the real time before Velmora ended, and it still"
                    " reads a time the real time can have reached: it is right already.";
            break;
        case Because::BootTime:
            text += " The clock reads the real time already (within a few seconds).";
            break;
        case Because::FitsRealTime:
        case Because::FitsBoth:
        case Because::ReadsTooEarly:
        case Because::ReadsTooLate:
            text += " The clock reads a time the real time can have reached since the time slip,"
                    " and no longer the time slip's: it is right already.";
            break;
        }
        text += "\n\n" + reads + "\nNothing needs to be set: "
            + (found.record.syncWasOn
                   ? "Yes switches automatic time synchronisation on again and removes the record."
                   : "Yes removes the record.")
            + "\n\nRemove the record now?" + record;
        return {StartupPrompt::Kind::Question, std::move(text), reckoning.sameBoot, reckoning};
    }

    // The time shown is the one at the reckoning and stands still while the question is open; the
    // move itself is worked out later, from the anchor or the offset.
    const std::string times = reads + "Yes sets it to:  " + LocalDateTimeText(reckoning.realUtc) + "\n\n";
    if (reckoning.sameBoot) {
        text += " This computer's clock is still away from the real time.\n\n" + times
            + "Go back to the real time now?" + record;
        return {StartupPrompt::Kind::Question, std::move(text), true, reckoning};
    }
    if (reckoning.because == Because::ReadsTooEarly)
        text += " The clock still runs on the time slip's time line: it reads earlier than the"
                " real time can be.\n\n"
            + times + "Yes moves the clock by as much as the time slip did.";
    else if (reckoning.because == Because::ReadsTooLate)
        text += " The clock still runs on the time slip's time line: it reads more than a year"
                " later than the moment of the time slip.\n\n"
            + times + "Yes moves the clock by as much as the time slip did.";
    else
        text += " The clock may still run on the time slip's time line, or it may have been put"
                " right since: compare its reading with a clock you trust before you answer.\n\n"
            + times
            + "Yes moves the clock by as much as the time slip did. Answer Yes only if the clock"
              " still reads the time slip's date and time, not the real one.";
    text += "\n\nSet the clock now?" + record;
    return {StartupPrompt::Kind::Question, std::move(text), false, reckoning};
}

// The record is copied into the callback but the recorder is only referred to, so it must live
// until done is called. If the clock could not be moved, the record stays, and a later start can
// offer the return again.
void RecoverFromRecord(Clock& clock, const RecoveryRecorder& recorder, const RecoveryRecord& record,
                       const Reckoning& reckoning, Recovered done)
{
    ReturnToRealTime(clock, &recorder, record, reckoning,
                     [&recorder, record, done = std::move(done)](const Returned& returned) {
        if (!returned.clock.ok)
            return done("The clock is still away from the real time: " + returned.clock.message);
        // Once the clock is right the record has done its work: a sync left
        // off is the user's to switch on, and no reason to keep the record.
        // It says so for a moment first, in case this run ends before it is gone.
        RecoveryRecord back = record;
        back.phase = SlipPhase::Returned;
        back.syncWasOn = record.syncWasOn && !returned.sync.ok;
        // The result is not looked at: the removal below is tried either way, and its failure is
        // what the user is told.
        recorder.write(back);
        std::string told;
        if (!returned.sync.ok)
            told += "\n" + returned.sync.message;
        if (auto problem = recorder.remove())
            told += "\nIts record could not be removed: " + *problem;
        // No text means that all of it worked. Otherwise the message says first that the clock is
        // right, then what is left to do.
        if (told.empty())
            return done(std::nullopt);
        done("The clock is back at the real time." + told);
    });
}

std::string DamagedRecordText(const std::filesystem::path& file, const std::string& problem)
{
    return "Velmora found a record of an earlier time slip but cannot trust it (" + problem
        + "), so it leaves the clock alone. Check this computer's clock, and remove the record "
          "when the clock is right:\n\n"
        + file.string();
}

}  // namespace velmora
