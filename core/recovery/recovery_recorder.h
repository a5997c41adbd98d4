#pragma once
// Where the record of the way back is kept, as the logic sees it: a record
// of this boot is made here, written durably before anything on the machine
// changes, removed once the clock is back and found again at start-up;
// writing and removing come in a form that leaves the caller's thread free
// while the disk flushes. This is the interface only; platform/'s
// FileRecoveryRecorder keeps the record as a file in the state directory.
// The record's form and checks are in core/recovery/recovery_record.h.

#include "core/real_time.h"
#include "core/recovery/boot_info.h"
#include "core/recovery/recovery_record.h"
#include "core/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace velmora {

class RecoveryRecorder {
public:
    // What start-up finds where the record is kept.
    struct Found {
        enum class State { None, Usable, Damaged };
        State state = State::None;
        RecoveryRecord record;  // when Usable
        std::string problem;  // when Damaged
    };

    virtual ~RecoveryRecorder() = default;

    // A record of this boot: the phase, the real time's anchor, the offset
    // the clock is (to be) set to and the one it had before.
    RecoveryRecord record(SlipPhase phase, const RealTimeAnchor& anchor, std::int64_t offsetUs,
        std::int64_t fromOffsetUs, bool syncWasOn) const;

    // Where the record is kept, as the user is told; empty when nowhere.
    virtual const std::filesystem::path& file() const = 0;
    virtual const BootInfo& boot() const = 0;

    // Takes the run lock if it is free: succeeds when this copy holds it
    // and may move the clock, otherwise says why not, as one line for the
    // status.
    virtual Result claim() const = 0;

    // Writes the record durably, or says why not; a failed write leaves
    // the record as it was.
    virtual Result write(const RecoveryRecord& record) const = 0;
    virtual Result remove() const = 0;
    virtual bool exists() const = 0;

    using Done = std::function<void(const Result&)>;
    // Writes the record durably without holding the caller's thread; `done`
    // comes once, on the caller's thread (its event loop), possibly before
    // the call returns.
    virtual void writeAsync(const RecoveryRecord& record, Done done) const;
    // The same for removing the record.
    virtual void removeAsync(Done done) const;

    // Whether a record is kept that this run did not write: the very one
    // it wrote, unchanged, is its own even when it could not be removed
    // after Back.
    virtual bool leftByAnotherRun() const = 0;

    virtual Found find() const = 0;
};

}  // namespace velmora
