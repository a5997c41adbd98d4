/*
 * Writes a recovery record as text and reads it back, in the current version or one of three older
 * ones. FormatRecord writes only the current form. ParseRecord picks the version by the magic line
 * and hands the rest to ParseVersion1 or ParseVersion; both let SplitLines settle which keys are
 * there, then convert the values, and end with CheckRecord, so that a record that was read has
 * passed the same limits whatever its version.
 */
#include "core/recovery/recovery_record.h"

#include "core/recovery/parse_number.h"

#include <cmath>
#include <map>

namespace velmora {

namespace {

constexpr std::string_view kMagic = "velmora-slip-record 4";
// Has to name the same keys that FormatRecord writes: SplitLines refuses an unknown key as well as
// a missing one, so a difference would make a freshly written record unreadable.
constexpr std::string_view kKeys[] = {"phase", "real_utc_us", "boottime_ns", "boot_id", "offset_us",
    "from_offset_us", "sync_was_on", "carrier", "landing_utc_us"};
// The landing instant of a move that has none.
constexpr std::string_view kNoLanding = "none";
// The third version, written before a move to an instant was told apart:
// read as one whose moves all go by an amount.
constexpr std::string_view kMagicV3 = "velmora-slip-record 3";
constexpr std::string_view kKeysV3[] = {"phase", "real_utc_us", "boottime_ns", "boot_id",
    "offset_us", "from_offset_us", "sync_was_on", "carrier"};
// The second version, written before the carrier of a move was kept: read
// as one whose moves cannot outlive the run that sent them.
constexpr std::string_view kMagicV2 = "velmora-slip-record 2";
constexpr std::string_view kKeysV2[] = {
    "phase", "real_utc_us", "boottime_ns", "boot_id", "offset_us", "from_offset_us", "sync_was_on"};
// The first version, written before the phase was kept: read as a record of
// a time slip in force, its offset a local span in days.
constexpr std::string_view kMagicV1 = "velmora-slip-record 1";
// There is no phase, from_offset_us, carrier or landing_utc_us here; ParseVersion1 sets the phase
// itself and leaves the others as RecoveryRecord starts them.
constexpr std::string_view kKeysV1[]
    = {"real_utc_us", "boottime_ns", "boot_id", "time_diff_days", "sync_was_on"};

// The widest offset a time slip can make: the whole settable range.
constexpr std::int64_t kMaxOffsetUs = kSettableLimit - kEarliestSettable;
constexpr double kMicrosPerDay = 86'400e6;

// The kernel's form: 8-4-4-4-12 lower-case hex digits.
bool IsBootId(std::string_view id)
{
    // 32 hex digits and four dashes make 36 characters, which puts the dashes at indexes 8, 13, 18
    // and 23.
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

// Empty, or a process id and its start time: "1234:56789".
bool IsCarrier(std::string_view carrier)
{
    if (carrier.empty())
        return true;
    const std::size_t colon = carrier.find(':');
    // There must be a digit's place on both sides of the colon. The length limit of 41 leaves room
    // for the colon and two numbers of twenty digits.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == carrier.size()
        || carrier.size() > 41)
        return false;
    for (std::size_t i = 0; i < carrier.size(); ++i) {
        // Only the first colon is exempt, so a second one, as in "12:34:56", is refused along with
        // signs and spaces.
        if (i != colon && (carrier[i] < '0' || carrier[i] > '9'))
            return false;
    }
    return true;
}

std::optional<SlipPhase> PhaseNamed(std::string_view name)
{
    // Compares with PhaseName, so that writing and reading share one set of words. A phase left
    // out of this list could be written but not read back.
    for (SlipPhase phase :
        {SlipPhase::Departing, SlipPhase::Slipped, SlipPhase::Returning, SlipPhase::Returned}) {
        if (name == PhaseName(phase))
            return phase;
    }
    return std::nullopt;
}

Expected<RecoveryRecord> Refused(std::string problem)
{
    return Expected<RecoveryRecord>::failure(std::move(problem));
}

using Values = std::map<std::string, std::string>;

// key=value lines after the magic line; each known key exactly once.
template <std::size_t N>
Expected<Values> SplitLines(std::string_view text, const std::string_view (&keys)[N])
{
    auto refused
        = [](std::string problem) { return Expected<Values>::failure(std::move(problem)); };
    Values values;
    std::size_t lineNo = 1;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos)
            return refused("line " + std::to_string(lineNo + 1) + " does not end");
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        ++lineNo;
        // The first equals sign ends the key; later ones belong to the value. An empty line has
        // none and is refused.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return refused("line " + std::to_string(lineNo) + " is not key=value");
        const std::string key(line.substr(0, eq));
        bool known = false;
        for (std::string_view k : keys)
            known = known || k == key;
        if (!known)
            return refused("unknown key " + key);
        // emplace does not replace an existing entry; it reports false, which is how a repeated
        // key is noticed.
        if (!values.emplace(key, std::string(line.substr(eq + 1))).second)
            return refused("key " + key + " appears twice");
    }
    for (std::string_view k : keys) {
        if (!values.count(std::string(k)))
            return refused("key " + std::string(k) + " is missing");
    }
    return values;
}

}  // namespace

// These words are part of the stored form: if one changes, PhaseNamed no longer knows it in
// records written before.
const char* PhaseName(SlipPhase phase)
{
    switch (phase) {
    case SlipPhase::Departing:
        return "departing";
    case SlipPhase::Slipped:
        return "slipped";
    case SlipPhase::Returning:
        return "returning";
    case SlipPhase::Returned:
        return "returned";
    }
    return "slipped";
}

// Writes the record as it stands, without calling CheckRecord; values outside the limits are
// refused when the text is read. An empty carrier still gets its "carrier=" line, because the key
// must be present.
std::string FormatRecord(const RecoveryRecord& record)
{
    return std::string(kMagic) + "\n" + "phase=" + PhaseName(record.phase) + "\n"
        + "real_utc_us=" + std::to_string(record.departureUtc) + "\n"
        + "boottime_ns=" + std::to_string(record.departureBootNs) + "\n"
        + "boot_id=" + record.bootId + "\n" + "offset_us=" + std::to_string(record.offsetUs) + "\n"
        + "from_offset_us=" + std::to_string(record.fromOffsetUs) + "\n"
        + "sync_was_on=" + (record.syncWasOn ? "1" : "0") + "\n" + "carrier=" + record.carrier
        + "\n" + "landing_utc_us="
        + (record.landingUtc ? std::to_string(*record.landingUtc) : std::string(kNoLanding)) + "\n";
}

// Tests the values against their limits and returns the first problem found. ParseNumber only
// ensures that a number fits its type, so negative boot times and far-off instants are caught
// here.
Result CheckRecord(const RecoveryRecord& record)
{
    if (!IsSettableUtc(record.departureUtc))
        return Result::failure(
            "the real time at departure lies outside the years the clock can take");
    if (record.departureBootNs < 0)
        return Result::failure("the boot time at departure is negative");
    if (!IsBootId(record.bootId))
        return Result::failure("the boot id is not one the kernel gives");
    // Both offsets may go either way, by at most the distance between the two ends of the settable
    // range.
    if (record.offsetUs < -kMaxOffsetUs || record.offsetUs > kMaxOffsetUs
        || record.fromOffsetUs < -kMaxOffsetUs || record.fromOffsetUs > kMaxOffsetUs)
        return Result::failure("the time difference is out of range");
    if (!IsCarrier(record.carrier))
        return Result::failure("the carrier is not a process id and start time");
    if (record.landingUtc && !IsSettableUtc(*record.landingUtc))
        return Result::failure("the landing instant lies outside the years the clock can take");
    return Result::success();
}

namespace {

Expected<RecoveryRecord> ParseVersion1(std::string_view text)
{
    Expected<Values> split = SplitLines(text, kKeysV1);
    if (!split.ok())
        return Refused(split.message());
    Values& values = split.value();
    RecoveryRecord record;
    // This version has no phase to read, and a record in it stands for a slip in force.
    record.phase = SlipPhase::Slipped;
    record.bootId = values["boot_id"];
    double timeDiff = 0;
    if (!ParseNumber(values["real_utc_us"], record.departureUtc))
        return Refused("real_utc_us is not a whole number");
    if (!ParseNumber(values["boottime_ns"], record.departureBootNs))
        return Refused("boottime_ns is not a whole number");
    if (!ParseNumber(values["time_diff_days"], timeDiff))
        return Refused("time_diff_days is not a number");
    // The text may spell infinity or not-a-number, and a comparison with not-a-number is false, so
    // isfinite is asked first. The range is checked before rounding because llround gives no
    // dependable result for a value too large for its type.
    if (!std::isfinite(timeDiff)
        || std::fabs(timeDiff) * kMicrosPerDay > static_cast<double>(kMaxOffsetUs))
        return Refused("the time difference is out of range");
    // The sign turns round because offset_us is the clock minus the real time: -1.5 days becomes
    // +129,600,000,000 microseconds.
    record.offsetUs
        = -std::llround(timeDiff * kMicrosPerDay);  // the real time minus the clock, in days
    const std::string& sync = values["sync_was_on"];
    if (sync != "0" && sync != "1")
        return Refused("sync_was_on is neither 0 nor 1");
    record.syncWasOn = sync == "1";
    if (const Result checked = CheckRecord(record); !checked.ok)
        return Refused(checked.message);
    return record;
}

}  // namespace

namespace {

// The second to fourth versions: the third adds the carrier, the fourth
// the landing instant.
template <std::size_t N>
Expected<RecoveryRecord> ParseVersion(std::string_view text, const std::string_view (&keys)[N])
{
    // The map lives inside split, and values and sync only refer to it, so split has to last until
    // the end of the function.
    Expected<Values> split = SplitLines(text, keys);
    if (!split.ok())
        return Refused(split.message());
    Values& values = split.value();

    RecoveryRecord record;
    const std::optional<SlipPhase> phase = PhaseNamed(values["phase"]);
    if (!phase)
        return Refused("phase is none of departing, slipped, returning and returned");
    record.phase = *phase;
    record.bootId = values["boot_id"];
    // The second version has no such key, so the lookup adds an empty string. IsCarrier accepts
    // that, and Reckon takes a record without a carrier to have no move in flight.
    record.carrier = values["carrier"];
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
    // Uses find, since only the fourth version has this key: an entry made by values[...] would be
    // empty and fail as a number. Without the key, or with "none", landingUtc is left unset.
    if (const auto landing = values.find("landing_utc_us");
        landing != values.end() && landing->second != kNoLanding) {
        UtcMicros instant = 0;
        if (!ParseNumber(landing->second, instant))
            return Refused("landing_utc_us is neither none nor a whole number");
        record.landingUtc = instant;
    }
    if (const Result checked = CheckRecord(record); !checked.ok)
        return Refused(checked.message);
    return record;
}

bool StartsWithLine(std::string_view text, std::string_view magic)
{
    // The size test comes first so that the character after the magic can be read. Requiring a
    // line break there keeps "record 1" from matching "record 12".
    return text.size() > magic.size() && text.substr(0, magic.size()) == magic
        && text[magic.size()] == '\n';
}

}  // namespace

Expected<RecoveryRecord> ParseRecord(std::string_view text)
{
    // The extra one in each substr skips the magic line's own line break, so SplitLines starts at
    // the first key.
    if (StartsWithLine(text, kMagicV1))
        return ParseVersion1(text.substr(kMagicV1.size() + 1));
    if (StartsWithLine(text, kMagicV2))
        return ParseVersion(text.substr(kMagicV2.size() + 1), kKeysV2);
    if (StartsWithLine(text, kMagicV3))
        return ParseVersion(text.substr(kMagicV3.size() + 1), kKeysV3);
    if (StartsWithLine(text, kMagic))
        return ParseVersion(text.substr(kMagic.size() + 1), kKeys);
    // A later version ends up here too: it is refused whole and not read in part.
    return Refused("it is not a Velmora time slip record of a known version");
}

}  // namespace velmora
