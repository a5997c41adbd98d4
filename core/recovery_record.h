#pragma once
// The record that lets a later run bring the clock back to the real time
// when this one ended without Back (killed, crashed, power lost) while a
// time slip was in force. It holds the real time and the kernel's boot
// time at departure, the boot's id, `TimeDiff` and whether automatic time
// synchronisation was on. This file formats and checks the record, keeps it
// in the state directory, works out the real time from it and words what
// start-up asks about it; it shows nothing, and a record it cannot trust is
// reported, never acted on.

#include "core/date_fields.h"
#include "platform/boot_info.h"
#include "platform/clock.h"
#include "platform/local_time.h"
#include "platform/run_lock.h"
#include "platform/state_dir.h"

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

// What ReturnToRealTime did: whether the clock is back at the real time,
// and apart from that whether time synchronisation is on again as it was.
struct Returned {
    ClockResult clock;  // the clock set to the real time, or why not
    ClockResult sync;   // after the clock was set: the sync switched back on, or why not
};

// Sets the clock to the real time the record gives: authorization first,
// then the real time is worked out and set, then time synchronisation is
// switched on again if it was on at departure or is now.
Returned ReturnToRealTime(Clock& clock, const BootInfo& boot, const RecoveryRecord& record);

// The record's file and the boot it is measured against.
class RecoveryRecorder {
public:
    static constexpr const char* kFileName = "slip.record";
    static constexpr std::size_t kMaxBytes = 1024;

    RecoveryRecorder(std::filesystem::path file, const BootInfo& boot);

    const std::filesystem::path& file() const { return file_; }

    // The record for a departure now from the real time realLocal.
    RecoveryRecord departure(DateValue realLocal, DateValue timeDiff, bool syncWasOn) const;

    // Only the copy that holds this run lock may keep a record; without
    // one (a recorder of its own, as in a test) any copy may.
    void setRunLock(RunLock* lock) { lock_ = lock; }

    // Takes the run lock if it is free. Empty when this copy holds it and
    // may move the clock, otherwise why not, as one line for the status.
    std::optional<std::string> claim() const;

    // Writes the record durably, or says why not; a failed write leaves
    // the file as it was.
    std::optional<std::string> write(const RecoveryRecord& record) const;
    std::optional<std::string> remove() const;
    bool exists() const;

    // Whether the file holds a record that this run did not write: the
    // very file it wrote, unchanged, is its own even when it could not be
    // removed after Back.
    bool leftByAnotherRun() const;

    struct Found {
        enum class State { None, Usable, Damaged };
        State state = State::None;
        RecoveryRecord record;  // when Usable
        std::string problem;    // when Damaged
    };
    Found find() const;

    const BootInfo& boot() const { return boot_; }

private:
    // The file this run last wrote, as long as it may still be on disk.
    struct Written {
        FileId id;
        std::string text;
    };

    std::filesystem::path file_;
    const BootInfo& boot_;
    RunLock* lock_ = nullptr;
    mutable std::optional<Written> written_;
};

// What start-up knows when it finds a record: the clock's reading, the
// boot now, and whether the time service holds the clock synchronised with
// network time (empty when it cannot tell).
struct Circumstances {
    DateValue clockReading = 0;
    std::int64_t bootNowNs = 0;
    std::string bootIdNow;  // empty when it cannot be read
    std::optional<bool> clockSynchronized;
};

// What start-up shows about the record: nothing, a warning, or the
// question whether to go back to the real time, with its default answer.
struct StartupPrompt {
    enum class Kind { Nothing, Warning, Question };
    Kind kind = Kind::Nothing;
    std::string text;
    bool defaultYes = false;  // for a Question
};

// Only the copy that holds the run lock may offer to go back: a record
// found by any other copy may belong to a time slip still in force. In the
// boot of the departure the real time is exact and Yes is the default;
// after a restart (or when the boot cannot be told) the clock may be right
// already, so the question shows both times and No is the default.
StartupPrompt StartupRecoveryPrompt(bool holdsRunLock, const RecoveryRecorder::Found& found,
                                    const std::filesystem::path& file, const Circumstances& now);

// Answers Yes to the question: goes back to the real time and removes the
// record once the clock is set, even when the sync stays off. Empty when
// all went well, otherwise what to tell the user.
std::optional<std::string> RecoverFromRecord(Clock& clock, const RecoveryRecorder& recorder,
                                             const RecoveryRecord& record);

std::string DamagedRecordText(const std::filesystem::path& file, const std::string& problem);

}  // namespace velmora
