#pragma once
// The record that lets a later run bring the clock back to the real time
// when this one ended without Back (killed, crashed, power lost) while a
// time slip held the clock. It holds the phase the time slip was in, the
// real time and the kernel's boot time at departure, the boot's id, how far
// the clock is set from the real time, and whether automatic time
// synchronisation was on. This file formats and checks the record, keeps it
// in the state directory, works out from it whether the clock is right and
// what the real time is, and words what start-up asks about it; it shows
// nothing, and a record it cannot trust is reported, never acted on.

#include "core/date_fields.h"
#include "core/real_time.h"
#include "core/boot_info.h"
#include "core/clock.h"
#include "core/local_time.h"
#include "platform/run_lock.h"
#include "platform/state_dir.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class RecoveryRecorder;

// Where the time slip stood when the record was written: written as
// Departing before the clock moves, Slipped once it has moved, Returned once
// Back has set it to the real time again, just before the record goes.
enum class SlipPhase { Departing, Slipped, Returned };

struct RecoveryRecord {
    SlipPhase phase = SlipPhase::Slipped;
    UtcMicros departureUtc = 0;         // the real time before the clock was first moved
    std::int64_t departureBootNs = 0;   // CLOCK_BOOTTIME at that same moment
    std::string bootId;                 // the boot it happened in
    std::int64_t offsetUs = 0;          // the clock minus the real time, once moved (whole seconds)
    std::int64_t fromOffsetUs = 0;      // the same before this move: 0, or a time slip's in force
    bool syncWasOn = false;             // automatic time synchronisation before the slip

    RealTimeAnchor anchor() const { return {departureUtc, departureBootNs}; }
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

// The clock reads within this much of the real time: it is right already,
// and nothing is set.
inline constexpr std::int64_t kRightWithinUs = 3'000'000;

// What start-up knows when it finds a record: the clock's reading, the
// boot now, and whether the time service holds the clock synchronised with
// network time (empty when it cannot tell).
struct Circumstances {
    UtcMicros clockUtc = 0;
    std::int64_t bootNowNs = 0;
    std::string bootIdNow;  // empty when it cannot be read
    std::optional<bool> clockSynchronized;
};

// After a restart, a clock that reads more than this after the departure
// is taken to run on a slipped line that fits, rather than on the real time.
inline constexpr std::int64_t kLongestAbsenceUs = 366LL * 86'400'000'000;

// What a record and the circumstances tell about the clock now.
struct Reckoning {
    enum class Verdict {
        Right,    // the clock shows the real time already: nothing is to be set
        Away,     // the clock is offsetUs away from the real time
        Unsure,   // after a restart: the clock may be right, or offsetUs away
        Unknown,  // the record cannot tell: `why` says why
    };
    enum class Because {
        BootTime,      // the same boot: the real time is exact
        NetworkTime,   // the system reports the clock synchronised with network time
        BackHadSetIt,  // the record says Back had set the clock before the program ended
        ReadsTooEarly, // it reads earlier than the real time can be: it is still slipped
        ReadsTooLate,  // it fits the real time only if Velmora's absence lasted more than
                       // kLongestAbsence, and a slipped line fits: it is still slipped
        FitsRealTime,  // it reads a time the real time can have reached, and no slipped
                       // line it may run on gives an earlier real time
        FitsBoth,      // it fits the real time and a slipped line that gives an earlier one
    };
    Verdict verdict = Verdict::Unknown;
    Because because = Because::BootTime;
    bool sameBoot = false;
    std::int64_t offsetUs = 0;  // the clock minus the real time (Away, Unsure)
    UtcMicros realUtc = 0;      // the real time as reckoned, when the clock was read
    std::string why;            // Unknown: what is wrong
};

// In the boot of the departure the real time is exact: the departure's
// real time plus the boot time elapsed since, and the clock is right when
// it reads within kRightWithinUs of it. After a restart (or when the boot
// cannot be told) the clock may run on a time line the time slip set or may
// have been put right: the record's phase says which lines it can be on
// (departing: the one before and the one after the move; slipped: the one
// after; returned: none), and the real time cannot lie before the departure
// plus the time since this boot began. A clock that fits no slipped line,
// or fits the real time with no slipped line giving an earlier real time,
// is right; one that fits only a slipped line is away, and so is one that
// fits the real time only after more than kLongestAbsenceUs. One that fits
// both the real time and a slipped line giving an earlier real time (a
// short time slip into the future, and more time gone by since) cannot be
// told and is Unsure. Network time sync means right.
Reckoning Reckon(const RecoveryRecord& record, const Circumstances& now);

// What ReturnToRealTime did: whether the clock is back at the real time,
// and apart from that whether time synchronisation is on again as it was.
struct Returned {
    ClockResult clock;  // the clock set to the real time, or why not
    ClockResult sync;   // after the clock was set: the sync switched back on, or why not
};

// Sets the clock to the real time as reckoned: authorization first, then
// the sync's state; a sync found on that the record does not know of is put
// on record (when there is a recorder) before it is switched off. Then one
// relative move, worked out at the call (in the boot of the departure, the
// record's real time minus the clock's reading; after a restart, back by
// the offset reckoned), then time synchronisation is switched on again if
// it was on at departure or is now. A clock reckoned right is not moved.
// Answers through `done`, which may come later on the event loop.
void ReturnToRealTime(Clock& clock, const RecoveryRecorder* recorder, const RecoveryRecord& record,
                      const Reckoning& reckoning, std::function<void(const Returned&)> done);

// The record's file and the boot it is measured against.
class RecoveryRecorder {
public:
    static constexpr const char* kFileName = "slip.record";
    static constexpr std::size_t kMaxBytes = 1024;

    RecoveryRecorder(std::filesystem::path file, const BootInfo& boot);
    virtual ~RecoveryRecorder() = default;

    const std::filesystem::path& file() const { return file_; }

    // A record of this boot: the phase, the real time's anchor, the offset
    // the clock is (to be) set to and the one it had before.
    RecoveryRecord record(SlipPhase phase, const RealTimeAnchor& anchor, std::int64_t offsetUs,
                          std::int64_t fromOffsetUs, bool syncWasOn) const;

    // Only the copy that holds this run lock may keep a record; without
    // one (a recorder of its own, as in a test) any copy may.
    void setRunLock(RunLock* lock) { lock_ = lock; }

    // Takes the run lock if it is free. Empty when this copy holds it and
    // may move the clock, otherwise why not, as one line for the status.
    std::optional<std::string> claim() const;

    // Writes the record durably, or says why not; a failed write leaves
    // the file as it was.
    virtual std::optional<std::string> write(const RecoveryRecord& record) const;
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

// What start-up shows about the record: nothing, a warning, or the
// question whether to go back to the real time, with its default answer.
struct StartupPrompt {
    enum class Kind { Nothing, Warning, Question };
    Kind kind = Kind::Nothing;
    std::string text;
    bool defaultYes = false;  // for a Question
    Reckoning reckoning;      // for a Question: what Yes acts on
};

// Only the copy that holds the run lock may offer to go back: a record
// found by any other copy may belong to a time slip still in force. The
// question says whether the clock is right already (then Yes only removes
// the record and switches the sync on again) or how far it is away (then
// Yes sets it). In the boot of the departure the real time is exact and
// Yes is the default; after a restart No is the default.
StartupPrompt StartupRecoveryPrompt(bool holdsRunLock, const RecoveryRecorder::Found& found,
                                    const std::filesystem::path& file, const Circumstances& now);

// Answers Yes to the question: goes back to the real time unless the clock
// is right already, and removes the record once the clock is right, even
// when the sync stays off. Tells `done` nothing when all went well,
// otherwise what to tell the user. Clock and recorder must outlive it.
using Recovered = std::function<void(const std::optional<std::string>& trouble)>;
void RecoverFromRecord(Clock& clock, const RecoveryRecorder& recorder, const RecoveryRecord& record,
                       const Reckoning& reckoning, Recovered done);

std::string DamagedRecordText(const std::filesystem::path& file, const std::string& problem);

}  // namespace velmora
