#include "core/recovery_record.h"

#include "platform/state_dir.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <map>

namespace velmora {

namespace {

constexpr std::string_view kMagic = "velmora-slip-record 1";
constexpr std::string_view kKeys[] = {"real_utc_us", "boottime_ns", "boot_id", "time_diff_days", "sync_was_on"};

// The widest offset a time slip can make: the whole settable range.
constexpr double kMaxTimeDiffDays = static_cast<double>(kSettableLimit - kEarliestSettable) / 86'400e6;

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
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

ParsedRecord Refused(std::string problem)
{
    return {std::nullopt, std::move(problem)};
}

// key=value lines after the magic line; each known key exactly once.
std::optional<std::string> SplitLines(std::string_view text, std::map<std::string, std::string>& values)
{
    std::size_t lineNo = 1;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos)
            return "line " + std::to_string(lineNo + 1) + " does not end";
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        ++lineNo;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return "line " + std::to_string(lineNo) + " is not key=value";
        const std::string key(line.substr(0, eq));
        bool known = false;
        for (std::string_view k : kKeys)
            known = known || k == key;
        if (!known)
            return "unknown key " + key;
        if (!values.emplace(key, std::string(line.substr(eq + 1))).second)
            return "key " + key + " appears twice";
    }
    for (std::string_view k : kKeys) {
        if (!values.count(std::string(k)))
            return "key " + std::string(k) + " is missing";
    }
    return std::nullopt;
}

// A local date value as the user reads it, to the second.
std::string LocalDateTimeText(DateValue local)
{
    DateFields f;
    SplitDate(local, f);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", f.Year, f.Month, f.Day, f.Hour,
                  f.Minute, f.Second);
    return text;
}

}  // namespace

std::string FormatRecord(const RecoveryRecord& record)
{
    char diff[40];
    std::snprintf(diff, sizeof diff, "%.17g", record.timeDiff);
    return std::string(kMagic) + "\n"
        + "real_utc_us=" + std::to_string(record.departureUtc) + "\n"
        + "boottime_ns=" + std::to_string(record.departureBootNs) + "\n"
        + "boot_id=" + record.bootId + "\n"
        + "time_diff_days=" + diff + "\n"
        + "sync_was_on=" + (record.syncWasOn ? "1" : "0") + "\n";
}

std::optional<std::string> CheckRecord(const RecoveryRecord& record)
{
    if (record.departureUtc < kEarliestSettable || record.departureUtc >= kSettableLimit)
        return "the real time at departure lies outside the years the clock can take";
    if (record.departureBootNs < 0)
        return "the boot time at departure is negative";
    if (!IsBootId(record.bootId))
        return "the boot id is not one the kernel gives";
    if (!std::isfinite(record.timeDiff) || std::fabs(record.timeDiff) > kMaxTimeDiffDays)
        return "the time difference is out of range";
    return std::nullopt;
}

ParsedRecord ParseRecord(std::string_view text)
{
    if (text.substr(0, kMagic.size() + 1) != std::string(kMagic) + "\n")
        return Refused("it is not a Velmora time slip record of a known version");
    text.remove_prefix(kMagic.size() + 1);

    std::map<std::string, std::string> values;
    if (auto problem = SplitLines(text, values))
        return Refused(*problem);

    RecoveryRecord record;
    record.bootId = values["boot_id"];
    const std::string& sync = values["sync_was_on"];
    if (!ParseNumber(values["real_utc_us"], record.departureUtc))
        return Refused("real_utc_us is not a whole number");
    if (!ParseNumber(values["boottime_ns"], record.departureBootNs))
        return Refused("boottime_ns is not a whole number");
    if (!ParseNumber(values["time_diff_days"], record.timeDiff))
        return Refused("time_diff_days is not a number");
    if (sync != "0" && sync != "1")
        return Refused("sync_was_on is neither 0 nor 1");
    record.syncWasOn = sync == "1";
    if (auto problem = CheckRecord(record))
        return Refused(*problem);
    return {record, {}};
}

RealTime RealTimeNow(const RecoveryRecord& record, std::int64_t bootNowNs, const std::string& bootIdNow,
                     DateValue clockReading)
{
    std::optional<UtcMicros> utc;
    if (!bootIdNow.empty() && bootIdNow == record.bootId) {
        if (bootNowNs < record.departureBootNs)
            return {std::nullopt, "the time since start-up is less than at departure"};
        utc = record.departureUtc + (bootNowNs - record.departureBootNs) / 1000;
    } else {
        // Restarted since: the boot time began again, but the clock ran on
        // from where the time slip had put it.
        utc = UtcFromLocal(clockReading + record.timeDiff);
    }
    if (!utc || *utc < kEarliestSettable || *utc >= kSettableLimit)
        return {std::nullopt, "the real time worked out from it lies outside the years the clock can take"};
    return {utc, {}};
}

Returned ReturnToRealTime(Clock& clock, const BootInfo& boot, const RecoveryRecord& record)
{
    bool syncIsOn = false;
    if (ClockResult r = clock.acquire(syncIsOn); !r.ok)
        return {r, {}};
    // Worked out only now: authorization may have taken the user a while.
    const RealTime real = RealTimeNow(record, boot.bootTimeNs(), boot.bootId(), clock.readPresent());
    if (!real.utc) {
        clock.restoreSync(syncIsOn);
        return {ClockResult::failure("The real time cannot be worked out: " + real.problem + "."), {}};
    }
    if (ClockResult r = clock.setLocal(LocalFromUtc(*real.utc)); !r.ok) {
        clock.restoreSync(syncIsOn);
        return {r, {}};
    }
    return {ClockResult::success(), clock.restoreSync(record.syncWasOn || syncIsOn)};
}

RecoveryRecorder::RecoveryRecorder(std::filesystem::path file, const BootInfo& boot)
    : file_(std::move(file)), boot_(boot)
{
}

RecoveryRecord RecoveryRecorder::departure(DateValue realLocal, DateValue timeDiff, bool syncWasOn) const
{
    RecoveryRecord record;
    record.departureUtc = UtcFromLocal(realLocal).value_or(0);
    record.departureBootNs = boot_.bootTimeNs();
    record.bootId = boot_.bootId();
    record.timeDiff = timeDiff;
    record.syncWasOn = syncWasOn;
    return record;
}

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
    if (auto problem = CheckRecord(record))
        return problem;
    const std::string text = FormatRecord(record);
    std::optional<FileId> id;
    auto problem = WriteFileAtomically(file_, text, &id);
    if (id)
        written_ = Written{*id, text};
    return problem;
}

std::optional<std::string> RecoveryRecorder::remove() const
{
    auto problem = RemoveFileDurably(file_);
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
    return !(written_ && file.id == written_->id && file.text == written_->text);
}

bool RecoveryRecorder::exists() const
{
    std::error_code ignored;
    return std::filesystem::symlink_status(file_, ignored).type() != std::filesystem::file_type::not_found;
}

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

StartupPrompt StartupRecoveryPrompt(bool holdsRunLock, const RecoveryRecorder::Found& found,
                                    const std::filesystem::path& file, const Circumstances& now)
{
    using State = RecoveryRecorder::Found::State;
    if (!holdsRunLock || found.state == State::None)
        return {};
    if (found.state == State::Damaged)
        return {StartupPrompt::Kind::Warning, DamagedRecordText(file, found.problem)};
    const RealTime real = RealTimeNow(found.record, now.bootNowNs, now.bootIdNow, now.clockReading);
    if (!real.utc)
        return {StartupPrompt::Kind::Warning, DamagedRecordText(file, real.problem)};

    const bool sameBoot = !now.bootIdNow.empty() && now.bootIdNow == found.record.bootId;
    const std::string times = "The clock reads:  " + LocalDateTimeText(now.clockReading)
        + "\nYes sets it to:  " + LocalDateTimeText(LocalFromUtc(*real.utc)) + "\n\n";
    const std::string record = "\n\n(Record: " + file.string() + ")";
    if (sameBoot)
        return {StartupPrompt::Kind::Question,
                "Velmora ended last time while a time slip was in force, so this computer's clock "
                "is still away from the real time.\n\n"
                    + times + "Go back to the real time now?" + record,
                true};

    std::string text = "Velmora ended last time while a time slip was in force, and "
        + std::string(now.bootIdNow.empty() ? "this computer may have restarted since."
                                            : "this computer has restarted since.")
        + " The clock may be right again already, so compare its reading with the real time "
          "before you answer.\n\n";
    if (now.clockSynchronized.value_or(false))
        text += "The system's time service reports the clock synchronised with network time: it "
                "is most likely right already.\n\n";
    text += times
        + "Yes moves the clock by as much as the time slip did. Answer Yes only if the clock "
          "still reads the time slip's date and time, not the real one.\n\nSet the clock now?"
        + record;
    return {StartupPrompt::Kind::Question, std::move(text), false};
}

std::optional<std::string> RecoverFromRecord(Clock& clock, const RecoveryRecorder& recorder,
                                             const RecoveryRecord& record)
{
    const Returned returned = ReturnToRealTime(clock, recorder.boot(), record);
    if (!returned.clock.ok)
        return "The clock is still away from the real time: " + returned.clock.message;
    // Once the clock is set the record has done its work: a sync left off
    // is the user's to switch on, and no reason to keep the record.
    std::string told;
    if (!returned.sync.ok)
        told += "\n" + returned.sync.message;
    if (auto problem = recorder.remove())
        told += "\nIts record could not be removed: " + *problem;
    if (told.empty())
        return std::nullopt;
    return "The clock is back at the real time." + told;
}

std::string DamagedRecordText(const std::filesystem::path& file, const std::string& problem)
{
    return "Velmora found a record of an earlier time slip but cannot trust it (" + problem
        + "), so it leaves the clock alone. Check this computer's clock, and remove the record "
          "when the clock is right:\n\n"
        + file.string();
}

}  // namespace velmora
