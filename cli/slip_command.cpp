/*
 * Runs one time slip from a terminal as a state machine on the Qt event loop. RunSlip looks up
 * COMMAND and sets up signal handling, then SlipRun makes its checks and starts the errands. Each
 * errand reports back through ended(), which picks the next step from the current phase: tidy an
 * unfinished record, slip, run COMMAND, go back. Signals come in beside this through endAsked(),
 * which either acts at once or leaves the signal noted for the next step to find. Once the loop
 * runs, the exits go through finish(), which fixes the exit status.
 */
#include "cli/slip_command.h"

#include "cli/errand_exit.h"
#include "cli/exit_codes.h"
#include "cli/terminal_ending.h"
#include "cli/terminal_output.h"
#include "cli/traveller.h"
#include "cli/wait_notices.h"
#include "core/recovery/startup_prompt.h"
#include "core/sync_service.h"
#include "core/time_travel.h"
#include "platform/command_child.h"
#include "platform/signal_notifier.h"
#include "platform/sync_services.h"
#include "platform/text_agent.h"

#include <QCoreApplication>
#include <QTimer>

#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

namespace {

// phase_ says what the run is waiting for, and the callbacks from errands, child, timers and
// signals are read against it. A new step has to set phase_ before it starts anything that can
// call back.
class SlipRun : private ErrandObserver {
public:
    SlipRun(const SlipOrder& order, std::optional<Command> command, SignalNotifier& notifier)
        : order_(order)
        , command_(std::move(command))
        , agent_(order.noAsk || !::isatty(STDIN_FILENO) ? nullptr : std::make_unique<TextAgent>())
        , traveller_(order.commandLine,
              order.noAsk ? TimedatedClock::Asking::Never : TimedatedClock::Asking::Allowed,
              order.presence)
        , notifier_(notifier)
        , child_(notifier)
    {
        // Set before any errand starts, since the run moves on from an errand through this
        // observer's ended().
        traveller_.errands().setObserver(this);
        QObject::connect(&child_, &CommandChild::endAsked, &child_,
            [this](const SignalArrival& arrival, bool) { endAsked(arrival.signo); });
        QObject::connect(&child_, &CommandChild::ended, &child_,
            [this](const CommandEnding& ending) { commandEnded(ending); });
    }

    int exec()
    {
        // A refusal here returns its status directly; finish() would ask an event loop to exit
        // that is not running yet.
        if (std::optional<int> refused = refuseBeforeAnything())
            return *refused;
        if (agent_)
            notices_.setAgentAsks(agent_->state() == TextAgent::State::Registered);
        // In the event loop, so that whatever happens next ends it.
        QTimer::singleShot(0, &child_, [this] { begin(); });
        QCoreApplication::exec();
        // The status comes from finish(), not from exec(); if the loop ends without finish(), the
        // initial value reports a failure.
        return exitStatus_;
    }

private:
    enum class Phase { Preparing, Tidying, Slipping, CommandRuns, ToGoBack, GoingBack, Finished };

    bool inside() const { return traveller_.role() == Traveller::Role::Inside; }

    // Gives the exit status of a refusal, or nullopt to go on. The user has already been told why
    // when a status comes back.
    std::optional<int> refuseBeforeAnything()
    {
        if (const std::optional<Traveller::Refusal> refusal = traveller_.take(true)) {
            Complain(refusal->message);
            return refusal->status;
        }
        // Inside COMMAND a record is expected, as it belongs to the slip around it, so the checks
        // below are skipped; startErrands() reads the record under the errand lock instead. A
        // second COMMAND is refused with status 4.
        if (inside()) {
            if (!command_)
                return std::nullopt;
            Complain(HoldsTheClock(traveller_.holder())
                + ": inside its COMMAND, 'velmora slip WHEN' moves the clock further, without a "
                  "COMMAND of its own.");
            return StatusOf(ExitCode::Held);
        }
        const RecoveryRecorder::Found found = traveller_.recorder().find();
        if (found.state == RecoveryRecorder::Found::State::Damaged) {
            Complain(DamagedRecordText(traveller_.recorder().file(), found.problem));
            return StatusOf(ExitCode::Failed);
        }
        // A usable record of this boot is let through here: startErrands() either slips on from it
        // or tidies it first.
        if (found.state == RecoveryRecorder::Found::State::Usable
            && !traveller_.ofThisBoot(found.record)) {
            Complain("a time slip of an earlier boot is still on record ("
                + traveller_.recorder().file().string()
                + "): 'velmora back' puts the clock right first.");
            return StatusOf(ExitCode::Failed);
        }
        if (const std::optional<std::string> refusal = SlipRefusal(ReadSyncServices())) {
            Complain(*refusal);
            return StatusOf(ExitCode::Failed);
        }
        return std::nullopt;
    }

    void begin()
    {
        // A signal that came during the checks ends the run before anything changes.
        notifier_.deliverPending();
        // Delivering a pending signal can run endAsked() and finish the run before returning;
        // going on would then start an errand after the end.
        if (phase_ != Phase::Preparing)
            return;
        // A run inside COMMAND may share the slip with other velmoras there, so it waits its turn
        // for the errand lock before it reads the record.
        if (!inside())
            return startErrands();
        traveller_.whenErrandLockHeld(
            [this] { startErrands(); }, [this] { sayWaitingForOthers(); });
    }

    void sayWaitingForOthers()
    {
        notices_.sayOnce("waiting for another velmora inside COMMAND to finish with the clock...");
    }

    // The record as it is now: a time slip in force is slipped on from; a
    // run that died on its way there or back is tidied up first.
    void startErrands()
    {
        // Checked after the wait for the lock, because the slip around this run may have ended
        // while it waited.
        if (inside() && !traveller_.borrowedStillHeld()) {
            Complain("the time slip this velmora was started in has ended; nothing was changed.");
            return finish(StatusOf(ExitCode::Held));
        }
        // Read afresh rather than kept from the first checks: another run inside COMMAND may have
        // changed the record since then.
        const RecoveryRecorder::Found found = traveller_.recorder().find();
        if (found.state == RecoveryRecorder::Found::State::Damaged) {
            Complain(DamagedRecordText(traveller_.recorder().file(), found.problem));
            return finish(StatusOf(ExitCode::Failed));
        }
        // A phase other than Slipped means a move was left unfinished. Slipped is adopted below as
        // the starting point, and with no record the slip starts from nothing.
        if (found.state == RecoveryRecorder::Found::State::Usable
            && found.record.phase != SlipPhase::Slipped)
            return tidy();
        if (found.state == RecoveryRecorder::Found::State::Usable)
            traveller_.adopt(found.record);
        slip();
    }

    // Takes the way back that the record describes, then slips. When the way back starts, the next
    // step is tidied(), reached through ended(); with nothing on record it goes straight to
    // slip().
    void tidy()
    {
        phase_ = Phase::Tidying;
        const Traveller::WayBack way = traveller_.startWayBack();
        switch (way.kind) {
        case Traveller::WayBack::Kind::Started:
            return;
        case Traveller::WayBack::Kind::NothingOnRecord:
            return slip();
        case Traveller::WayBack::Kind::MoveInFlight:
            return recheckLater([this] { tidy(); });
        case Traveller::WayBack::Kind::Refused:
            Complain(way.why);
            return finish(StatusOf(ExitCode::Failed));
        }
    }

    // Looks again once a move an earlier run asked for may have landed,
    // unless the run has come to another phase meanwhile.
    void recheckLater(std::function<void()> again)
    {
        notices_.sayOnce(kWaitingForMoveInFlight);
        QTimer::singleShot(
            kMoveInFlightRecheckMs, &child_, [this, phase = phase_, again = std::move(again)] {
                // The phase was copied when the timer was set, so a run that finished during the
                // wait is not started up again.
                if (phase_ == phase)
                    again();
            });
    }

    // The result arrives in ended(), which passes it to slipped() because of the phase set here.
    void slip()
    {
        phase_ = Phase::Slipping;
        traveller_.errands().slip(order_.aim, false);
    }

    // Called with the clock already slipped, so a COMMAND that does not start must still lead to
    // goBack(). The child is given this process's id under kSlipHolderVariable.
    void startCommand()
    {
        phase_ = Phase::CommandRuns;
        const Result started
            = child_.start(*command_, {{kSlipHolderVariable, std::to_string(::getpid())}});
        if (started.ok)
            return;
        // If a signal asked for the end during the start, nothing is complained of and afterBack_
        // stays empty, so goBack() fills in the signal's status. Otherwise the child's own ending
        // status is used if it has one, else 1.
        if (!child_.endWasAsked()) {
            Complain(started.message);
            afterBack_ = child_.state() == CommandChild::State::Ended ? child_.ending().status
                                                                      : StatusOf(ExitCode::Failed);
        }
        goBack();
    }

    // COMMAND's status is put aside here and becomes the exit status once the clock is back.
    void commandEnded(const CommandEnding& ending)
    {
        afterBack_ = ending.status;
        goBack();
    }

    // Common entry to the way back, after COMMAND ends, fails to start, or a signal cuts the slip
    // short. A status set earlier is kept; without one, the signal decides, so SIGINT (2) gives
    // 130.
    void goBack()
    {
        if (!afterBack_)
            afterBack_ = signalStatus();
        phase_ = Phase::ToGoBack;
        // ToGoBack covers the wait for a velmora inside COMMAND that still holds the errand lock;
        // the record is not touched until that lock is held.
        traveller_.whenErrandLockHeld([this] { startBack(); }, [this] { sayWaitingForOthers(); });
    }

    // Runs under the errand lock and may run again while an earlier move is in flight. afterBack_
    // is set by then, as goBack() fills it before asking for the lock.
    void startBack()
    {
        phase_ = Phase::GoingBack;
        const Traveller::WayBack way = traveller_.startWayBack();
        switch (way.kind) {
        case Traveller::WayBack::Kind::Started:
            return;
        // No record means there is nothing left to undo, so the run ends with the status put
        // aside.
        case Traveller::WayBack::Kind::NothingOnRecord:
            return finish(*afterBack_);
        case Traveller::WayBack::Kind::MoveInFlight:
            return recheckLater([this] { startBack(); });
        case Traveller::WayBack::Kind::Refused:
            Complain(way.why);
            return finish(StatusOf(ExitCode::Failed));
        }
    }

    int signalStatus() const
    {
        return signal_ ? StatusOfSignal(*signal_) : StatusOf(ExitCode::Failed);
    }

    // Translates phase and errand progress into the terms OnEndAsked() decides by. The order of
    // the tests matters: an idle errand, such as between two rechecks while tidying, counts as
    // Preparing, and an untouched one is told apart before its kind is looked at.
    TerminalStand stand() const
    {
        switch (phase_) {
        case Phase::Preparing:
            return TerminalStand::Preparing;
        case Phase::Tidying:
        case Phase::Slipping: {
            const Errands& errands = traveller_.errands();
            if (!errands.busy())
                return TerminalStand::Preparing;
            if (errands.untouched())
                return TerminalStand::Untouched;
            // While tidying, the errand in progress is a way back rather than a slip, so a signal
            // is judged as during any other return.
            if (errands.kind() != ErrandKind::Slip)
                return TerminalStand::GoingBack;
            return errands.moveSent() ? TerminalStand::Changing : TerminalStand::Undoable;
        }
        case Phase::CommandRuns:
            return TerminalStand::CommandRuns;
        case Phase::ToGoBack:
        case Phase::GoingBack:
        case Phase::Finished:
            break;
        }
        return TerminalStand::GoingBack;
    }

    void endAsked(int signo)
    {
        // The first signal decides the status: SIGINT followed by SIGTERM still reports 130, not
        // 143.
        if (!signal_)
            signal_ = signo;
        switch (OnEndAsked(stand())) {
        case TerminalMove::EndNow:
            // Without this, the lock could be granted later and its callback start an errand in a
            // finished run.
            traveller_.stopWaitingForErrandLock();
            return finish(signalStatus());
        case TerminalMove::Abandon:
            // The run does not finish here; the errand reports its end through ended(), and an
            // Abandoned outcome then gives the signal's status.
            return traveller_.errands().abandon();
        case TerminalMove::GoBack:
            return goBack();
        // Nothing to do now: signal_ stays set, and tidied() or slipped() looks at it when the
        // errand is done.
        case TerminalMove::WaitThenBack:
        case TerminalMove::WaitForCommand:
        case TerminalMove::GoOn:
            return;
        }
    }

    void stepped(ErrandStep step) override { notices_.stepped(step); }
    void arrived() override { }

    // The phase tells which errand this was, since the outcome is handled differently for each. In
    // the other phases the run is not waiting for an errand, and the report is dropped.
    void ended(const ErrandOutcome& outcome) override
    {
        switch (phase_) {
        case Phase::Tidying:
            return tidied(outcome);
        case Phase::Slipping:
            return slipped(outcome);
        case Phase::GoingBack:
            return cameBack(outcome);
        case Phase::Preparing:
        case Phase::CommandRuns:
        case Phase::ToGoBack:
        case Phase::Finished:
            return;
        }
    }

    void tidied(const ErrandOutcome& outcome)
    {
        // A signal that came while tidying stops the run here, with the earlier slip undone and no
        // new one begun.
        if (outcome.end == ErrandEnd::Done)
            return signal_ ? finish(signalStatus()) : slip();
        if (outcome.end == ErrandEnd::Abandoned)
            return finish(signalStatus());
        Complain(StatusAfter(outcome));
        finish(ExitStatusOf(outcome, traveller_.claimRefused()));
    }

    void slipped(const ErrandOutcome& outcome)
    {
        if (outcome.end == ErrandEnd::Abandoned)
            return finish(signalStatus());
        if (outcome.end != ErrandEnd::Done) {
            Complain(StatusAfter(outcome));
            // The agent's own reason is added when authorization was refused, as it may explain
            // why no password could be asked for.
            if (agent_ && IsAuthorizationRefusal(outcome.why) && !agent_->why().empty())
                Complain(agent_->why());
            return finish(ExitStatusOf(outcome, traveller_.claimRefused()));
        }
        // Inside COMMAND the slip that holds the clock goes back, not this run.
        if (signal_)
            return inside() ? finish(signalStatus()) : goBack();
        // Without COMMAND the process exits with 0 and leaves the clock slipped; the way back is a
        // later run's work.
        if (!command_)
            return finish(StatusOf(ExitCode::Done));
        startCommand();
    }

    void cameBack(const ErrandOutcome& outcome)
    {
        // Leftover tasks are reported but do not change the status: the clock is back, so
        // COMMAND's status stands.
        if (outcome.end == ErrandEnd::Done) {
            for (const std::string& left : outcome.leftToDo)
                Complain(left);
            return finish(*afterBack_);
        }
        Complain(StatusAfter(outcome));
        Complain("the way back stays on record in " + traveller_.recorder().file().string()
            + ": 'velmora back' sets the clock to the real time.");
        // A failed return outweighs COMMAND's result: even if COMMAND exited with 0, the run
        // reports 1.
        finish(StatusOf(ExitCode::Failed));
    }

    void finish(int status)
    {
        // The first call wins; later ones cannot change the status or release the lock twice.
        if (phase_ == Phase::Finished)
            return;
        phase_ = Phase::Finished;
        exitStatus_ = status;
        traveller_.forgetSelf();
        traveller_.releaseErrandLock();
        QCoreApplication::exit(status);
    }

    // Held by reference, so the caller's order must outlive the run.
    const SlipOrder& order_;
    std::optional<Command> command_;
    // polkit's text agent, where a password may be typed here: started
    // first, so that it registers while the run gets ready.
    std::unique_ptr<TextAgent> agent_;
    Traveller traveller_;
    SignalNotifier& notifier_;
    CommandChild child_;
    WaitNotices notices_;
    Phase phase_ = Phase::Preparing;
    std::optional<int> signal_;
    // Exit status to use once the clock is back; empty until COMMAND ends or goBack() fills it.
    std::optional<int> afterBack_;
    int exitStatus_ = StatusOf(ExitCode::Failed);
};

}  // namespace

// A failed lookup returns its own status, before any lock is taken or record read.
int RunSlip(const SlipOrder& order)
{
    // COMMAND is found before anything else happens.
    std::optional<Command> command;
    if (!order.program.empty()) {
        const CommandLookup found = CommandChild::Find(order.program);
        if (!found.command.ok()) {
            Complain(found.command.message());
            return found.status;
        }
        command = found.command.value();
    }
    // Declared before the run, which keeps a reference to it, so that it is destroyed after the
    // run.
    Expected<std::unique_ptr<SignalNotifier>> notifier
        = SignalNotifier::Make({SIGINT, SIGQUIT, SIGHUP, SIGTERM});
    if (!notifier.ok()) {
        Complain(notifier.message());
        return StatusOf(ExitCode::Failed);
    }
    SlipRun run(order, std::move(command), *notifier.value());
    return run.exec();
}

}  // namespace velmora
