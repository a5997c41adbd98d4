#pragma once
// The record that lets a later run bring the clock back to the real time
// when this one ended without Back (killed, crashed, power lost) while a
// time slip was in force. It holds the real time and the kernel's boot
// time at departure, the boot's id, `TimeDiff` and whether automatic time
// synchronisation was on. This file formats and checks the record, keeps it
// in the state directory, and works out the real time from it; it shows
// nothing, and a record it cannot trust is reported, never acted on.

#include "core/date_fields.h"
#include "platform/boot_info.h"
#include "platform/clock.h"
#include "platform/local_time.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct RecoveryRecord {
    UtcMicros departureUtc = 0;         // the real time when the clock was moved
    std::int64_t departureBootNs = 0;   // CLOCK_BOOTTIME at that same moment
    std::string bootId;                 // the boot it happened in
    DateValue timeDiff = 0;             // real time minus the clock, as `TimeDiff`
    bool syncWasOn = false;             // automatic time synchronisation before the slip
};

std::string FormatRecord(const RecoveryRecord& record);

struct ParsedRecord {
    std::optional<RecoveryRecord> record;
    std::string problem;  // why there is no record
};

// Takes only a record in exactly the written form with plausible values.
ParsedRecord ParseRecord(std::string_view text);

// Empty when the record's values are plausible, otherwise what is wrong.
std::optional<std::string> CheckRecord(const RecoveryRecord& record);

struct RealTime {
    std::optional<UtcMicros> utc;
    std::string problem;  // why there is no real time
};

// The real time now. In the boot of the departure it is the departure's
// real time plus the boot time elapsed since, exact across suspend; after a
// restart it is the clock's reading plus `TimeDiff`.
RealTime RealTimeNow(const RecoveryRecord& record, std::int64_t bootNowNs, const std::string& bootIdNow,
                     DateValue clockReading);

// Sets the clock to the real time the record gives: authorization first,
// then the real time is worked out and set, then time synchronisation is
// switched on again if it was on at departure or is now.
ClockResult ReturnToRealTime(Clock& clock, const BootInfo& boot, const RecoveryRecord& record);

// The record's file and the boot it is measured against.
class RecoveryRecorder {
public:
    static constexpr const char* kFileName = "slip.record";
    static constexpr std::size_t kMaxBytes = 1024;

    RecoveryRecorder(std::filesystem::path file, const BootInfo& boot);

    const std::filesystem::path& file() const { return file_; }

    // The record for a departure now from the real time realLocal.
    RecoveryRecord departure(DateValue realLocal, DateValue timeDiff, bool syncWasOn) const;

    // Writes the record durably, or says why not; a failed write leaves
    // the file as it was.
    std::optional<std::string> write(const RecoveryRecord& record) const;
    std::optional<std::string> remove() const;
    bool exists() const;

    struct Found {
        enum class State { None, Usable, Damaged };
        State state = State::None;
        RecoveryRecord record;  // when Usable
        std::string problem;    // when Damaged
    };
    Found find() const;

    const BootInfo& boot() const { return boot_; }

private:
    std::filesystem::path file_;
    const BootInfo& boot_;
};

// What the user is told at start-up about a record found there.
std::string RecoveryOfferText(const std::filesystem::path& file);
std::string DamagedRecordText(const std::filesystem::path& file, const std::string& problem);

}  // namespace velmora
