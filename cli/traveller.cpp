#include "cli/traveller.h"

#include "cli/exit_codes.h"
#include "core/recovery/startup_prompt.h"
#include "platform/lock_holder_file.h"
#include "platform/process_start_time.h"
#include "platform/startup_check.h"
#include "platform/system_clock.h"

#include <cstdlib>

namespace velmora {

namespace {

// How often a run waiting for the errand lock tries again, and how many
// tries it makes before it says that it waits.
constexpr int kErrandLockPollMs = 50;
constexpr int kTriesBeforeSayingSo = 10;

}  // namespace

// The run lock as the errands claim it: the lock itself for a run that
// holds it, and for a run inside a slip's COMMAND the holder's, for as
// long as that slip holds it. Either way it remembers a refusal.
class Traveller::ClaimedLock : public RunLock {
public:
    explicit ClaimedLock(Traveller& traveller)
        : traveller_(traveller)
    {
    }

    State hold() override
    {
        if (traveller_.role_ == Role::Owner) {
            state_ = traveller_.runLock_.hold();
            problem_ = traveller_.runLock_.problem();
        } else if (traveller_.borrowedStillHeld()) {
            state_ = State::Held;
            problem_.clear();
        } else {
            state_ = State::Unavailable;
            problem_ = "the time slip this velmora was started in has ended";
        }
        refused_ = refused_ || state_ != State::Held;
        return state_;
    }
    State state() const override { return state_; }
    const std::string& problem() const override { return problem_; }
    std::optional<LockHolder> holder() const override { return traveller_.runLock_.holder(); }
    bool refused() const { return refused_; }

private:
    Traveller& traveller_;
    State state_ = State::Unavailable;
    std::string problem_;
    bool refused_ = false;
};

Traveller::Traveller(
    std::string commandLine, TimedatedClock::Asking asking, TimeServicePresence presence)
    : place_(FindStatePlace())
    , dir_(place_ ? place_->dir() : std::filesystem::path())
    , stateDir_(OpenStateDirAtStartup(place_))
    , self_(ThisProcessAs(LockHolder::Kind::Command, std::move(commandLine)))
    , runLock_(stateDir_)
    , claimed_(std::make_unique<ClaimedLock>(*this))
    , recorder_(stateDir_, boot_)
    , errandLock_(stateDir_)
    , clock_(MakeSystemClock(presence, asking))
    , line_(*clock_)
    , errands_(*clock_, line_)
{
    runLock_.describeSelf(self_);
    recorder_.setRunLock(claimed_.get());
    errands_.setRecorder(&recorder_);
    errandLockPoll_.setInterval(kErrandLockPollMs);
}

Traveller::~Traveller()
{
    forgetSelf();
}

std::optional<Traveller::Refusal> Traveller::take(bool mayBorrow)
{
    if (!place_)
        return Refusal{StatusOf(ExitCode::Failed),
            "there is no home directory to keep the way back in: set HOME to an absolute path"};
    const StartupCheck check = CheckAtStartup(place_, stateDir_, runLock_);
    if (!check.dirProblem.empty())
        return Refusal{
            StatusOf(ExitCode::Failed), "the way back cannot be kept: " + check.dirProblem};
    switch (check.lock) {
    case RunLock::State::Held:
        role_ = Role::Owner;
        holder_.reset();
        return std::nullopt;
    case RunLock::State::Unavailable:
        return Refusal{
            StatusOf(ExitCode::Failed), "the run lock cannot be held: " + check.lockProblem};
    case RunLock::State::Busy:
        break;
    }
    holder_ = runLock_.holder();
    if (mayBorrow && holder_ && insideHoldersCommand(*holder_)) {
        role_ = Role::Inside;
        return std::nullopt;
    }
    return Refusal{StatusOf(ExitCode::Held), HoldsTheClock(holder_) + "."};
}

// A slip with COMMAND names itself to COMMAND; a process that only claims
// the name must also descend from it.
bool Traveller::insideHoldersCommand(const LockHolder& holder) const
{
    const char* named = std::getenv(kSlipHolderVariable);
    return holder.kind == LockHolder::Kind::Command && named
        && std::string(named) == std::to_string(holder.pid)
        && IsAncestorOfThisProcess(static_cast<pid_t>(holder.pid));
}

bool Traveller::borrowedStillHeld() const
{
    if (!holder_)
        return false;
    const std::optional<LockHolder> now
        = ReadLiveHolder(*stateDir_.get(StateDirectory::Create::No));
    return now && now->pid == holder_->pid && now->startTime == holder_->startTime;
}

bool Traveller::claimRefused() const
{
    return claimed_->refused();
}

void Traveller::whenErrandLockHeld(std::function<void()> then, std::function<void()> waiting)
{
    if (errandLock_.tryTake() || !errandLock_.problem().empty())
        return then();
    // One connection at a time: the latest wait is the one that counts.
    QObject::disconnect(&errandLockPoll_, nullptr, nullptr, nullptr);
    auto tries = std::make_shared<int>(0);
    QObject::connect(&errandLockPoll_, &QTimer::timeout, &errandLockPoll_,
        [this, tries, then = std::move(then), waiting = std::move(waiting)] {
            if (errandLock_.tryTake() || !errandLock_.problem().empty()) {
                errandLockPoll_.stop();
                return then();
            }
            if (++*tries == kTriesBeforeSayingSo && waiting)
                waiting();
        });
    errandLockPoll_.start();
}

void Traveller::stopWaitingForErrandLock()
{
    errandLockPoll_.stop();
}

void Traveller::adopt(const RecoveryRecord& record)
{
    // Slipped: the record's line is the one the clock was set on. On any
    // other step the clock may be on either side of it: as it reads now.
    const std::int64_t offset
        = record.phase == SlipPhase::Slipped ? record.offsetUs : reckon(record).offsetUs;
    const RealTimeAnchor keeper = record.anchor();
    line_.slip(keeper, offset, keeper.at(clock_->bootTimeNs()) + offset, record.syncWasOn);
}

Circumstances Traveller::circumstances(const RecoveryRecord& record)
{
    Circumstances now = Observe(*clock_, recorder_, record);
    if (now.bootIdNow != record.bootId)
        now.clockSynchronized = ClockSynchronized();
    return now;
}

Traveller::WayBack Traveller::startWayBack()
{
    const RecoveryRecorder::Found found = recorder_.find();
    switch (found.state) {
    case RecoveryRecorder::Found::State::None:
        return {WayBack::Kind::NothingOnRecord, {}};
    case RecoveryRecorder::Found::State::Damaged:
        return {WayBack::Kind::Refused, DamagedRecordText(recorder_.file(), found.problem)};
    case RecoveryRecorder::Found::State::Usable:
        break;
    }
    const RecoveryRecord& record = found.record;
    if (!ofThisBoot(record))
        return {WayBack::Kind::Refused,
            "the time slip on record is of an earlier boot: 'velmora back' works out what to set"};
    if (record.phase == SlipPhase::Slipped) {
        adopt(record);
        errands_.back(false);
        return {WayBack::Kind::Started, {}};
    }
    // A run that died may have sent a move that has not landed yet: nothing
    // is moved until it has, or its carrier has gone, or both would land.
    const Reckoning reckoning = reckon(record);
    if (reckoning.inFlight)
        return {WayBack::Kind::MoveInFlight, {}};
    errands_.returnFrom(record, reckoning);
    return {WayBack::Kind::Started, {}};
}

void Traveller::forgetSelf()
{
    if (role_ == Role::Owner && runLock_.state() == RunLock::State::Held)
        RemoveHolder(*stateDir_.get(StateDirectory::Create::No), self_);
}

}  // namespace velmora
