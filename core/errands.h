#pragma once
// The one engine for every change of the computer's clock. A time slip,
// Back, and the return to the real time from a record that an earlier run
// left are errands of one state machine: each is a fixed list of steps
// (authorize, read the sync, put the way back on record, switch the sync
// off, move the clock, record, switch the sync on, remove the record) taken
// one at a time, each waiting for the system's answer without holding the
// thread. Every errand ends one way: done; refused (it was not allowed, and
// nothing changed); failed (a step broke, and what had changed is undone,
// or left on record where undoing failed); or abandoned (an end was asked
// before the clock was asked to move). It shows, plays and decides nothing
// else: its observer hears of every step and every end.

#include "core/aim.h"
#include "core/clock.h"
#include "core/recovery/reckoning.h"
#include "core/recovery/recovery_record.h"
#include "core/recovery/recovery_recorder.h"
#include "core/recovery/travellers.h"
#include "core/time_line.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

enum class ErrandKind { Slip, Back, Return };

// The call an errand waits for; Idle when none is under way.
enum class ErrandStep {
    Idle,
    Authorizing,
    ReadingSync,
    Recording,
    SwitchingSyncOff,
    Moving,
    SwitchingSyncOn,
    RemovingRecord
};

// The step's name as it is written: "Authorizing", "Moving", ...
const char* NameOf(ErrandStep step);

enum class ErrandEnd { Done, Refused, Failed, Abandoned };

struct ErrandOutcome {
    ErrandKind kind = ErrandKind::Slip;
    ErrandEnd end = ErrandEnd::Done;
    // Not done: why, in one line for the user.
    std::string why;
    // Done, but the sync stayed off or the record stayed: a line for each.
    std::vector<std::string> leftToDo;
    // Done without any change: the destination was the present, or the
    // clock read the real time already.
    bool unchanged = false;
    // Refused because another traveller's time slip is in force.
    bool heldElsewhere = false;
    // A time slip, from the moment it was planned: where it went.
    std::optional<Destination> destination;
};

class ErrandObserver {
public:
    virtual ~ErrandObserver() = default;
    // At every call an errand comes to, and Idle when it has ended.
    virtual void stepped(ErrandStep step) = 0;
    // The time line has changed: a time slip is in force, has moved
    // further, or has ended. Before ended().
    virtual void arrived() = 0;
    // Exactly once for every errand begun.
    virtual void ended(const ErrandOutcome& outcome) = 0;
};

class Errands {
public:
    Errands(Clock& clock, TimeLine& line);
    ~Errands();
    Errands(const Errands&) = delete;
    Errands& operator=(const Errands&) = delete;

    // Keeps the way back on record while a time slip holds the real clock;
    // none by default. A time slip that cannot be put on record does not
    // happen. With a recorder, only the copy holding its run lock moves the clock.
    void setRecorder(const RecoveryRecorder* recorder) { recorder_ = recorder; }
    void setObserver(ErrandObserver* observer) { observer_ = observer; }
    // The other travellers on this machine, and this copy's own marker,
    // which names it as `holder` ("window", or a command line); none by
    // default. With them, a time slip is refused while another's is in
    // force; this copy's marker is in place from the claim, says where a
    // move in flight lands, and goes once the clock is at the real time.
    // Where no marker can be kept, the errand goes on and says so.
    void setTravellers(Travellers* travellers, std::string holder)
    {
        travellers_ = travellers;
        holder_ = std::move(holder);
    }

    // Each begins an errand that may end later, on this thread's event
    // loop; while one is under way, another is refused at once.
    //
    // A time slip to `aim`; in Demo mode only the time line moves. Refused
    // at once, before anyone is asked anything, when the run lock is
    // another's or the clock cannot go there; done at once without a change
    // when the aim is where the present already is.
    void slip(const Aim& aim, bool demo);
    // Back to the kept real time; in Demo mode only the time line moves.
    void back(bool demo);
    // Back to the real time as a record that another run left, and its
    // reckoning, tell; the record goes once the clock reads the real time.
    void returnFrom(const RecoveryRecord& record, const Reckoning& reckoning);

    bool busy() const { return errand_ != nullptr; }
    // The errand under way; Slip when none is.
    ErrandKind kind() const;
    ErrandStep step() const { return step_; }
    // Whether the errand under way has changed nothing and asked for no
    // change yet: ending now leaves everything as it was.
    bool untouched() const;
    // Whether the errand under way has asked for the clock to move; the
    // move may still be pending.
    bool moveSent() const;
    // Where the time slip under way goes, once it is planned.
    std::optional<Destination> destination() const;

    // Asks the errand under way to end as early as it safely can: at once
    // while untouched (ended Abandoned, any later answer ignored); a time
    // slip whose move has not been sent is undone after the answer it
    // waits for (Abandoned). A time slip whose move has been sent, and
    // every Back and return, go on to their end.
    void abandon();

private:
    struct Errand;

    std::unique_ptr<Errand> make(ErrandKind kind);
    void begin(std::unique_ptr<Errand> errand);
    void run();
    void next();
    void fail(ErrandEnd end, const std::string& why);
    void undo(ErrandEnd end, const std::string& why);
    void finish(ErrandEnd end, std::string why = {});
    void arrive();
    void enter(ErrandStep step);

    // The acts of the steps.
    void claim();
    void preview();
    void authorize();
    void readSync();
    void plan();
    void findCarrier();
    void record(SlipPhase phase);
    void switchSyncOff();
    void switchSyncOn();
    void move();
    void removeRecord();
    void restoreRecord();

    Expected<Destination> destinationFor(const Aim& aim, bool demo, bool show);
    RecoveryRecord recordOf(SlipPhase phase) const;
    RecoveryRecord recordOfErrand(SlipPhase phase) const;
    Clock::Amount amountOfMove() const;
    // Puts this copy's marker (`me`, but for its holder) in place.
    std::optional<std::string> announce(TravellerMarker me);
    // A continuation of a call in flight: it does nothing once its errand
    // has ended, or this object has gone.
    template <class F> auto answer(F f);

    Clock& clock_;
    TimeLine& line_;
    const RecoveryRecorder* recorder_ = nullptr;
    ErrandObserver* observer_ = nullptr;
    Travellers* travellers_ = nullptr;
    std::string holder_;
    std::unique_ptr<Errand> errand_;
    ErrandStep step_ = ErrandStep::Idle;
    std::uint64_t nextId_ = 1;
    // Gone with this object: answers that come later find it gone.
    std::shared_ptr<Errands*> self_;
};

}  // namespace velmora
