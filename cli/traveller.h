#pragma once
// What a run from a terminal needs to change the clock, wired as the window
// wires it: the state directory, the run lock (described as this command),
// the record, the system's clock, the time line and the one errand engine.
// A run either holds the run lock itself, or, started inside the COMMAND of
// a `velmora slip WHEN -- COMMAND` that holds it, borrows it and acts on
// that slip's record, its errands kept apart from the others' by the errand
// lock. It takes a time slip on record as the one in force (adopts it), and
// starts the way back from the record as it is. It prints nothing and
// decides nothing about endings: the commands do.

#include "core/errands.h"
#include "core/recovery/lock_holder.h"
#include "core/recovery/reckoning.h"
#include "core/recovery/recovery_record.h"
#include "core/time_line.h"
#include "platform/errand_lock.h"
#include "platform/file_recovery_recorder.h"
#include "platform/flock_run_lock.h"
#include "platform/shared_state_dir.h"
#include "platform/state_dir.h"
#include "platform/system_boot_info.h"
#include "platform/time_service_presence.h"
#include "platform/timedated_clock.h"

#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmora {

// What `velmora slip WHEN -- COMMAND` sets for COMMAND: its own pid, so that
// a velmora started inside COMMAND knows which slip it runs in.
inline constexpr const char* kSlipHolderVariable = "VELMORA_SLIP_HOLDER";

class Traveller {
public:
    enum class Role { Owner, Inside };

    // Why a run cannot change the clock here, and the exit status.
    struct Refusal {
        int status = 1;
        std::string message;
    };

    // What the record calls for on the way back.
    struct WayBack {
        // MoveInFlight: a move an earlier run asked for may still land; ask again later.
        enum class Kind { Started, NothingOnRecord, MoveInFlight, Refused };
        Kind kind = Kind::Started;
        std::string why;  // Refused
    };

    Traveller(std::string commandLine, TimedatedClock::Asking asking, TimeServicePresence presence);
    ~Traveller();
    Traveller(const Traveller&) = delete;
    Traveller& operator=(const Traveller&) = delete;

    // Opens (and makes) the state directory and takes the run lock. Where a
    // `velmora slip WHEN -- COMMAND` holds it and this run is inside its
    // COMMAND, borrows it, if `mayBorrow`. Otherwise says why not.
    std::optional<Refusal> take(bool mayBorrow);
    Role role() const { return role_; }
    // The copy that holds the run lock where this run does not: as the
    // last take() found it.
    const std::optional<LockHolder>& holder() const { return holder_; }

    // Inside: whether the slip this run was started in still holds the lock.
    bool borrowedStillHeld() const;
    // Whether an errand's claim of the run lock was refused.
    bool claimRefused() const;

    // Runs `then` on the event loop once this run holds the errand lock;
    // `waiting` is told once if it must wait for it.
    void whenErrandLockHeld(std::function<void()> then, std::function<void()> waiting);
    void stopWaitingForErrandLock();
    void releaseErrandLock() { errandLock_.release(); }

    // Takes the time slip on record (of this boot) as the one in force.
    void adopt(const RecoveryRecord& record);
    // What start-up would know about the clock now, for a record: the
    // network time's word is asked only after a restart.
    Circumstances circumstances(const RecoveryRecord& record);
    // What a record says about the clock now.
    Reckoning reckon(const RecoveryRecord& record) { return Reckon(record, circumstances(record)); }
    bool ofThisBoot(const RecoveryRecord& record) const { return record.bootId == boot_.bootId(); }

    // Back to the real time from the record as it is now, if it is of this
    // boot: a time slip in force is taken as this run's and ended by Back,
    // which lands exactly on the real time; any other record (a run that
    // died on its way there or back) by the return from the record, once no
    // move of that run can still land.
    WayBack startWayBack();

    // Owner: stops naming itself as the holder. Done at the end, before the
    // errand lock goes, so that a velmora inside COMMAND still waiting for
    // that lock finds the slip over.
    void forgetSelf();

    const std::filesystem::path& dir() const { return dir_; }
    FileRecoveryRecorder& recorder() { return recorder_; }
    const BootInfo& boot() const { return boot_; }
    Clock& clock() { return *clock_; }
    TimeLine& line() { return line_; }
    Errands& errands() { return errands_; }
    const Errands& errands() const { return errands_; }

private:
    class ClaimedLock;

    bool insideHoldersCommand(const LockHolder& holder) const;

    std::optional<StatePlace> place_;
    std::filesystem::path dir_;
    SharedStateDir stateDir_;  // opened once, shared by the locks and the record
    LockHolder self_;
    SystemBootInfo boot_;
    FlockRunLock runLock_;
    std::unique_ptr<ClaimedLock> claimed_;
    FileRecoveryRecorder recorder_;
    ErrandLock errandLock_;
    std::unique_ptr<Clock> clock_;
    TimeLine line_;
    Errands errands_;
    Role role_ = Role::Owner;
    std::optional<LockHolder> holder_;
    QTimer errandLockPoll_;
};

}  // namespace velmora
