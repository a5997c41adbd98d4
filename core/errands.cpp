#include "core/errands.h"

#include "core/errand_texts.h"
#include "core/recovery/other_traveller.h"

#include <algorithm>
#include <span>
#include <utility>

namespace velmora {

namespace {

TravellerMarker MarkerOf(const RealTimeAnchor& anchor, std::int64_t offsetUs)
{
    TravellerMarker me;
    me.anchor = anchor;
    me.offsetUs = offsetUs;
    return me;
}

// What one step does. A step that does not apply is passed over: the run
// lock and the record only with a recorder, the sync only where it was
// found on (or must come on again), the clock not at all in Demo mode.
enum class Act {
    Claim,
    Preview,
    Authorize,
    ReadSync,
    Plan,
    Carrier,
    Record,
    SyncOff,
    Move,
    SyncOn,
    Remove
};

struct Stage {
    Act act;
    SlipPhase phase = SlipPhase::Slipped;  // Record: the phase written
};

// The errands, step by step.
//
//   time slip     claim, preview, authorize, read sync, plan, carrier, record departing,
//                 sync off, move, record slipped
//   Back          authorize, carrier, record returning, move, record returned, sync on,
//                 remove record
//   return        authorize, read sync, carrier, record returning, sync off, move,
//                 record returned, sync on, remove record
//   return, the clock right already: record returned, sync on, remove record
//
// A step that fails before anything has changed ends the errand: refused
// when the claim, the preview or the authorization says no, failed
// otherwise. After a change, what changed is undone first, last change
// first: the sync switched on again, then the record put back as it was.
// Once the clock has moved, nothing is undone: a failure after it is only
// left to do.
// clang-format off
constexpr Stage kSlip[] = {
    {Act::Claim}, {Act::Preview}, {Act::Authorize}, {Act::ReadSync}, {Act::Plan}, {Act::Carrier},
    {Act::Record, SlipPhase::Departing}, {Act::SyncOff}, {Act::Move},
    {Act::Record, SlipPhase::Slipped}};
constexpr Stage kDemoSlip[] = {{Act::Preview}, {Act::Plan}};
constexpr Stage kBack[] = {
    {Act::Authorize}, {Act::Carrier}, {Act::Record, SlipPhase::Returning}, {Act::Move},
    {Act::Record, SlipPhase::Returned}, {Act::SyncOn}, {Act::Remove}};
constexpr Stage kReturn[] = {
    {Act::Authorize}, {Act::ReadSync}, {Act::Carrier}, {Act::Record, SlipPhase::Returning},
    {Act::SyncOff},
    {Act::Move}, {Act::Record, SlipPhase::Returned}, {Act::SyncOn}, {Act::Remove}};
constexpr Stage kReturnRight[] = {
    {Act::Record, SlipPhase::Returned}, {Act::SyncOn}, {Act::Remove}};
// clang-format on

}  // namespace

const char* NameOf(ErrandStep step)
{
    switch (step) {
    case ErrandStep::Idle:
        return "Idle";
    case ErrandStep::Authorizing:
        return "Authorizing";
    case ErrandStep::ReadingSync:
        return "ReadingSync";
    case ErrandStep::Recording:
        return "Recording";
    case ErrandStep::SwitchingSyncOff:
        return "SwitchingSyncOff";
    case ErrandStep::Moving:
        return "Moving";
    case ErrandStep::SwitchingSyncOn:
        return "SwitchingSyncOn";
    case ErrandStep::RemovingRecord:
        return "RemovingRecord";
    }
    return "Idle";
}

struct Errands::Errand {
    std::uint64_t id = 0;
    ErrandKind kind = ErrandKind::Slip;
    bool demo = false;
    std::vector<Stage> stages;
    std::size_t at = 0;

    // A time slip: where it is aimed and where it goes, from which real
    // time and which time line.
    Aim aim;
    std::optional<Destination> destination;
    RealTimeAnchor keeper;
    std::int64_t fromOffsetUs = 0;
    bool secondSlip = false;  // a time slip in force moves further
    // A time slip to an instant: where the line the clock landed on lies
    // from the real time, read once the move has landed.
    std::int64_t landedOffsetUs = 0;

    // A return: the record another run left, and what it tells.
    RecoveryRecord record;
    Reckoning reckoning;

    std::string carrier;  // who will carry the move, for the record
    bool syncOn = false;  // as read
    bool syncToRestore = false;
    bool syncSwitchedOff = false;
    bool recorded = false;  // this errand has written the record
    std::optional<RecoveryRecord> before;  // the record to put back when undone; none: remove it
    bool touched = false;  // a change has been asked for
    bool moveSent = false;
    bool arrived = false;
    bool abandoning = false;
    bool undoing = false;
    ErrandEnd undoneAs = ErrandEnd::Failed;
    std::string undoneWhy;
    ErrandOutcome outcome;
};

Errands::Errands(Clock& clock, TimeLine& line)
    : clock_(clock)
    , line_(line)
    , self_(std::make_shared<Errands*>(this))
{
}

Errands::~Errands() = default;

template <class F> auto Errands::answer(F f)
{
    return [weak = std::weak_ptr<Errands*>(self_), id = errand_->id, f = std::move(f)](
               auto&&... args) {
        const std::shared_ptr<Errands*> self = weak.lock();
        if (!self || !(*self)->errand_ || (*self)->errand_->id != id)
            return;
        f(std::forward<decltype(args)>(args)...);
    };
}

ErrandKind Errands::kind() const
{
    return errand_ ? errand_->kind : ErrandKind::Slip;
}

bool Errands::untouched() const
{
    return errand_ && !errand_->touched;
}

bool Errands::moveSent() const
{
    return errand_ && errand_->moveSent;
}

std::optional<Destination> Errands::destination() const
{
    if (!errand_)
        return std::nullopt;
    return errand_->destination;
}

std::unique_ptr<Errands::Errand> Errands::make(ErrandKind kind)
{
    auto errand = std::make_unique<Errand>();
    errand->id = nextId_++;
    errand->kind = kind;
    errand->outcome.kind = kind;
    return errand;
}

void Errands::slip(const Aim& aim, bool demo)
{
    if (busy())
        return;
    std::unique_ptr<Errand> errand = make(ErrandKind::Slip);
    errand->aim = aim;
    errand->demo = demo;
    const std::span<const Stage> stages
        = demo ? std::span<const Stage>(kDemoSlip) : std::span<const Stage>(kSlip);
    errand->stages.assign(stages.begin(), stages.end());
    begin(std::move(errand));
}

void Errands::back(bool demo)
{
    if (busy())
        return;
    std::unique_ptr<Errand> errand = make(ErrandKind::Back);
    errand->demo = demo;
    if (!demo && line_.Slipped()) {
        // The time line as the errand found it: it goes back to the real
        // time as soon as the clock has moved, before the sync and the record.
        errand->keeper = *line_.keeper();
        errand->fromOffsetUs = line_.SlipOffsetUs();
        errand->syncToRestore = line_.SyncWasOn();
        errand->stages.assign(std::begin(kBack), std::end(kBack));
    }
    begin(std::move(errand));
}

void Errands::returnFrom(const RecoveryRecord& record, const Reckoning& reckoning)
{
    if (busy())
        return;
    std::unique_ptr<Errand> errand = make(ErrandKind::Return);
    errand->record = record;
    errand->reckoning = reckoning;
    errand->before = record;
    const bool right = reckoning.verdict == Reckoning::Verdict::Right;
    if (right)
        errand->stages.assign(std::begin(kReturnRight), std::end(kReturnRight));
    else
        errand->stages.assign(std::begin(kReturn), std::end(kReturn));
    errand->outcome.unchanged = right;
    if (reckoning.verdict == Reckoning::Verdict::Unknown) {
        errand_ = std::move(errand);
        return finish(ErrandEnd::Refused, texts::kRealTimeUnknown + reckoning.why + ".");
    }
    begin(std::move(errand));
}

void Errands::begin(std::unique_ptr<Errand> errand)
{
    errand_ = std::move(errand);
    run();
}

// Takes the next step that applies, or ends the errand when none is left.
void Errands::run()
{
    Errand& e = *errand_;
    if (e.at >= e.stages.size()) {
        if (e.undoing)
            return finish(e.undoneAs, e.undoneWhy);
        return finish(ErrandEnd::Done);
    }
    const Stage stage = e.stages[e.at];
    switch (stage.act) {
    case Act::Claim:
        return claim();
    case Act::Preview:
        return preview();
    case Act::Authorize:
        return authorize();
    case Act::ReadSync:
        return readSync();
    case Act::Plan:
        return plan();
    case Act::Carrier:
        return findCarrier();
    case Act::Record:
        return record(stage.phase);
    case Act::SyncOff:
        return switchSyncOff();
    case Act::Move:
        return move();
    case Act::SyncOn:
        return switchSyncOn();
    case Act::Remove:
        return e.undoing ? restoreRecord() : removeRecord();
    }
}

void Errands::next()
{
    Errand& e = *errand_;
    ++e.at;
    // Asked to end before the clock was asked to move: what changed goes back.
    if (e.abandoning && !e.undoing && !e.moveSent)
        return undo(ErrandEnd::Abandoned, {});
    run();
}

void Errands::fail(ErrandEnd end, const std::string& why)
{
    if (!errand_->touched)
        return finish(end, why);
    undo(end, why);
}

// Undoes what this errand changed, last change first, then ends it as `end`.
void Errands::undo(ErrandEnd end, const std::string& why)
{
    Errand& e = *errand_;
    e.undoing = true;
    e.undoneAs = end;
    e.undoneWhy = why;
    e.stages.clear();
    e.at = 0;
    if (e.syncSwitchedOff)
        e.stages.push_back({Act::SyncOn});
    if (e.recorded)
        e.stages.push_back({Act::Remove});
    run();
}

void Errands::finish(ErrandEnd end, std::string why)
{
    // In Demo mode, and for a Back with no time slip in force, the time
    // line is all there is to move.
    const Errand& e = *errand_;
    if (end == ErrandEnd::Done && !e.outcome.unchanged && !e.arrived
        && e.kind != ErrandKind::Return)
        arrive();
    // At the real time this copy keeps no slip for others to see.
    if (travellers_ && !e.demo && !line_.Slipped())
        travellers_->withdraw();
    ErrandOutcome outcome = std::move(errand_->outcome);
    errand_.reset();
    outcome.end = end;
    outcome.why = std::move(why);
    enter(ErrandStep::Idle);
    if (observer_)
        observer_->ended(outcome);
}

void Errands::arrive()
{
    Errand& e = *errand_;
    e.arrived = true;
    if (e.kind == ErrandKind::Slip) {
        const std::int64_t offset
            = e.destination->exact && e.moveSent ? e.landedOffsetUs : e.destination->offsetUs;
        line_.slip(e.keeper, offset, e.destination->utc, e.syncToRestore);
        // Where the slip is now, for the other travellers: a marker that no
        // longer fits the clock would let another copy slip on top of it.
        if (travellers_ && !e.demo)
            announce(MarkerOf(e.keeper, offset));
    } else if (e.kind == ErrandKind::Back) {
        line_.back();
    }
    if (observer_)
        observer_->arrived();
}

void Errands::enter(ErrandStep step)
{
    step_ = step;
    if (observer_)
        observer_->stepped(step);
}

// Asked at every time slip, not once at start-up: of two copies pressing
// Start together only the one holding the lock may move the clock.
void Errands::claim()
{
    if (recorder_) {
        if (const Result claimed = recorder_->claim(); !claimed.ok)
            return fail(ErrandEnd::Refused, claimed.message);
    }
    // One traveller per machine: the marker is put in place before anyone is
    // asked for a password, and it is refused where another's stands.
    if (travellers_) {
        if (const std::optional<std::string> refused
            = announce(MarkerOf(line_.keeperFromNow(), line_.SlipOffsetUs())))
            return fail(ErrandEnd::Refused, *refused);
    }
    next();
}

// Why the errand cannot go on where another traveller's slip stands. A
// marker that cannot be kept at all (a system without the directory, say)
// stops nobody: the errand goes on, and says once that others cannot see it.
std::optional<std::string> Errands::announce(TravellerMarker me)
{
    me.holder = holder_;
    const Result announced = travellers_->announce(me);
    if (announced.ok)
        return std::nullopt;
    if (const std::optional<TravellerMarker> other = travellers_->other()) {
        errand_->outcome.heldElsewhere = true;
        return AnotherTravellersSlip(*other);
    }
    std::vector<std::string>& leftToDo = errand_->outcome.leftToDo;
    const std::string line = texts::kNoMarker + announced.message;
    if (std::find(leftToDo.begin(), leftToDo.end(), line) == leftToDo.end())
        leftToDo.push_back(line);
    return std::nullopt;
}

// Where the time slip would go now: an impossible destination is refused,
// and one where the present already is done with, before anyone is asked
// for a password.
void Errands::preview()
{
    Errand& e = *errand_;
    const Expected<Destination> destination = destinationFor(e.aim, e.demo, false);
    if (!destination.ok())
        return fail(ErrandEnd::Refused, destination.message());
    if (!destination.value().exact && destination.value().offsetUs == line_.SlipOffsetUs()) {
        e.outcome.unchanged = true;
        e.outcome.destination = destination.value();
        return finish(ErrandEnd::Done);
    }
    next();
}

Expected<Destination> Errands::destinationFor(const Aim& aim, bool demo, bool show)
{
    const RealTimeAnchor keeper = line_.keeperFromNow();
    const UtcMicros real = keeper.at(clock_.bootTimeNs());
    FollowSystemZone();
    const LocalReading present = LocalOf(line_.presentUtc(demo));
    if (show)
        line_.showPresent(present);
    Expected<Destination> destination = Resolve(aim, present, real, line_.SlipOffsetUs());
    if (destination.ok() && !demo && !clock_.canTake(LocalOf(destination.value().utc).value))
        return Expected<Destination>::failure(kUnsettableDateMessage);
    return destination;
}

void Errands::authorize()
{
    enter(ErrandStep::Authorizing);
    clock_.authorize(answer([this](const Result& result) {
        if (!result.ok)
            return fail(ErrandEnd::Refused, result.message);
        next();
    }));
}

// A time slip in force switched the sync off already and knows whether it was on.
void Errands::readSync()
{
    if (errand_->kind == ErrandKind::Slip && line_.Slipped())
        return next();
    enter(ErrandStep::ReadingSync);
    clock_.readSync(answer([this](const Result& read, bool syncOn) {
        if (!read.ok)
            return fail(ErrandEnd::Failed, read.message);
        errand_->syncOn = syncOn;
        next();
    }));
}

// Authorized, and the sync's state known: the present is read now, and
// the real time is the one kept since the first time slip, or read now,
// before anything on the machine changes.
void Errands::plan()
{
    Errand& e = *errand_;
    e.keeper = line_.keeperFromNow();
    e.fromOffsetUs = line_.SlipOffsetUs();
    e.secondSlip = line_.Slipped();
    const Expected<Destination> destination = destinationFor(e.aim, e.demo, true);
    if (!destination.ok())
        return fail(ErrandEnd::Refused, destination.message());
    e.destination = destination.value();
    e.outcome.destination = destination.value();
    if (!e.destination->exact && e.destination->offsetUs == line_.SlipOffsetUs()) {
        e.outcome.unchanged = true;
        return finish(ErrandEnd::Done);
    }
    e.syncToRestore = line_.Slipped() ? (line_.SyncWasOn() || e.syncOn) : e.syncOn;
    next();
}

// A move may still land while the record says departing or returning:
// those name its carrier.
RecoveryRecord Errands::recordOf(SlipPhase phase) const
{
    const Errand& e = *errand_;
    RecoveryRecord record = recordOfErrand(phase);
    const bool moving = phase == SlipPhase::Departing || phase == SlipPhase::Returning;
    record.carrier = moving ? e.carrier : std::string();
    // A move to an instant lands on a line no amount tells beforehand.
    record.landingUtc = std::nullopt;
    if (phase == SlipPhase::Departing && e.kind == ErrandKind::Slip && e.destination->exact)
        record.landingUtc = e.destination->utc;
    return record;
}

RecoveryRecord Errands::recordOfErrand(SlipPhase phase) const
{
    const Errand& e = *errand_;
    switch (e.kind) {
    case ErrandKind::Slip: {
        const std::int64_t offset = phase == SlipPhase::Slipped && e.destination->exact
            ? e.landedOffsetUs
            : e.destination->offsetUs;
        return recorder_->record(phase, e.keeper, offset, e.fromOffsetUs, e.syncToRestore);
    }
    case ErrandKind::Back:
        if (phase == SlipPhase::Returned)
            return recorder_->record(phase, e.keeper, 0, e.fromOffsetUs, e.syncToRestore);
        return recorder_->record(phase, e.keeper, e.fromOffsetUs, 0, e.syncToRestore);
    case ErrandKind::Return:
        break;
    }
    RecoveryRecord record = e.record;
    record.phase = phase;
    record.syncWasOn = e.record.syncWasOn || e.syncOn;
    return record;
}

// Who will carry the move, named before it is put on record: a later run
// can then tell whether a move this run asked for could still land.
void Errands::findCarrier()
{
    if (!recorder_ || errand_->demo)
        return next();
    clock_.findCarrier(answer([this](const std::string& carrier) {
        errand_->carrier = carrier;
        next();
    }));
}

void Errands::record(SlipPhase phase)
{
    Errand& e = *errand_;
    if (!recorder_ || e.demo)
        return next();
    const bool firstSlip = e.kind == ErrandKind::Slip && !e.secondSlip;
    // A record this run did not write means an earlier run never came back:
    // its way back would be lost under a new one.
    if (firstSlip && phase == SlipPhase::Departing && recorder_->leftByAnotherRun())
        return fail(ErrandEnd::Refused, texts::kEarlierSlipOnRecord);
    if (!e.touched && !firstSlip && e.kind != ErrandKind::Return)
        e.before = recorder_->record(
            SlipPhase::Slipped, *line_.keeper(), line_.SlipOffsetUs(), 0, line_.SyncWasOn());
    // Without the record the time slip must not happen, and a return must
    // not switch off a sync that the record does not know was on; a later
    // record that fails leaves the one before, which still leads back.
    const bool needed = phase == SlipPhase::Departing
        || (e.kind == ErrandKind::Return && phase == SlipPhase::Returning && e.syncOn
            && !e.record.syncWasOn);
    e.touched = true;
    enter(ErrandStep::Recording);
    recorder_->writeAsync(recordOf(phase), answer([this, needed](const Result& saved) {
        if (saved.ok)
            errand_->recorded = true;
        else if (needed)
            return fail(ErrandEnd::Failed, texts::kRecordNotSaved + saved.message);
        next();
    }));
}

void Errands::switchSyncOff()
{
    Errand& e = *errand_;
    if (!e.syncOn)
        return next();
    e.touched = true;
    enter(ErrandStep::SwitchingSyncOff);
    clock_.switchSync(false, answer([this](const Result& result) {
        if (!result.ok)
            return fail(ErrandEnd::Failed, result.message);
        errand_->syncSwitchedOff = true;
        next();
    }));
}

void Errands::switchSyncOn()
{
    Errand& e = *errand_;
    if (e.undoing) {
        // The clock did not move: the sync goes on again before the record
        // says it never went off, so that a kill in between still finds it
        // on record. Left off, the record keeps saying so, for the next start.
        enter(ErrandStep::SwitchingSyncOn);
        clock_.switchSync(true, answer([this](const Result& result) {
            Errand& undone = *errand_;
            if (!result.ok)
                return finish(undone.undoneAs, undone.undoneWhy);
            next();
        }));
        return;
    }
    const bool restore = e.kind == ErrandKind::Back ? e.syncToRestore
        : e.kind == ErrandKind::Return              ? e.record.syncWasOn || e.syncOn
                                                    : false;
    if (!restore)
        return next();
    e.touched = true;
    enter(ErrandStep::SwitchingSyncOn);
    clock_.switchSync(true, answer([this](const Result& result) {
        if (!result.ok)
            errand_->outcome.leftToDo.push_back(result.message);
        next();
    }));
}

// Worked out at the call and added by the clock when it moves: nothing the
// disk, the time service or a password prompt takes is lost. A time slip
// lands on its time line; Back lands on the kept real time, to the fraction
// of a second, whatever moved the clock meanwhile; a return after a restart
// moves back by the offset reckoned. (A time slip to an instant is no
// amount: the clock is set to it.)
Clock::Amount Errands::amountOfMove() const
{
    const Errand& e = *errand_;
    Clock& clock = clock_;
    switch (e.kind) {
    case ErrandKind::Slip:
        return [&clock, keeper = e.keeper, offset = e.destination->offsetUs] {
            return keeper.at(clock.bootTimeNs()) + offset - clock.readUtc();
        };
    case ErrandKind::Back:
        return
            [&clock, keeper = e.keeper] { return keeper.at(clock.bootTimeNs()) - clock.readUtc(); };
    case ErrandKind::Return:
        break;
    }
    if (e.reckoning.sameBoot) {
        return [&clock, keeper = e.record.anchor()] {
            return keeper.at(clock.bootTimeNs()) - clock.readUtc();
        };
    }
    return [offset = e.reckoning.offsetUs] { return -offset; };
}

void Errands::move()
{
    Errand& e = *errand_;
    if (e.demo)
        return next();
    const bool toInstant = e.kind == ErrandKind::Slip && e.destination->exact;
    // Where this move lands, for the other travellers, before it is sent: it
    // may land after this copy has gone.
    if (travellers_ && e.kind == ErrandKind::Slip) {
        TravellerMarker me = MarkerOf(e.keeper, e.fromOffsetUs);
        if (toInstant)
            me.landingUtc = e.destination->utc;
        else
            me.landingOffsetUs = e.destination->offsetUs;
        if (const std::optional<std::string> refused = announce(me))
            return fail(ErrandEnd::Refused, *refused);
    }
    e.touched = true;
    e.moveSent = true;
    enter(ErrandStep::Moving);
    auto moved = answer([this, toInstant](const Result& result) {
        if (!result.ok)
            return fail(ErrandEnd::Failed, result.message);
        // The clock has read the instant since it landed, as the real time
        // has run on: the line it is on is the one it reads now.
        Errand& landed = *errand_;
        if (toInstant)
            landed.landedOffsetUs = clock_.readUtc() - landed.keeper.at(clock_.bootTimeNs());
        arrive();
        next();
    });
    // Set to the instant itself: however long the time service still waits
    // for a password, the clock reads the instant when it lands.
    if (toInstant)
        return clock_.stepTo(e.destination->utc, std::move(moved));
    clock_.stepBy(amountOfMove(), std::move(moved));
}

void Errands::removeRecord()
{
    if (!recorder_)
        return next();
    errand_->touched = true;
    enter(ErrandStep::RemovingRecord);
    recorder_->removeAsync(answer([this](const Result& removed) {
        if (!removed.ok)
            errand_->outcome.leftToDo.push_back(texts::kRecordNotRemoved + removed.message);
        next();
    }));
}

// The clock did not move: the record must again say what holds.
void Errands::restoreRecord()
{
    Errand& e = *errand_;
    enter(ErrandStep::Recording);
    auto restored = answer([this](const Result&) { next(); });
    if (e.before)
        return recorder_->writeAsync(*e.before, std::move(restored));
    recorder_->removeAsync(std::move(restored));
}

void Errands::abandon()
{
    if (!errand_)
        return;
    if (!errand_->touched) {
        // Nobody should go on answering a password prompt for nothing.
        if (step_ == ErrandStep::Authorizing)
            clock_.cancelAsking();
        return finish(ErrandEnd::Abandoned);
    }
    if (errand_->kind == ErrandKind::Slip && !errand_->moveSent)
        errand_->abandoning = true;
}

}  // namespace velmora
