/*
 * Runs the way back from a time slip, either on the terminal or at login. RunBack hands a login
 * run to AfterLogin, which ends quickly or turns into the window program; otherwise it builds a
 * BackRun and lets it drive the Qt event loop. A BackRun first takes the clock's lock, asking the
 * holder to end if so ordered, then reads the record and either starts the way back or asks a
 * question first. Errands report back through the observer callbacks, and signals come in through
 * endAsked. These paths meet in finish, which settles the exit status and stops the loop.
 */
#include "cli/back_command.h"

#include "cli/errand_exit.h"
#include "cli/exit_codes.h"
#include "cli/terminal_ending.h"
#include "cli/terminal_output.h"
#include "cli/traveller.h"
#include "cli/wait_notices.h"
#include "core/recovery/startup_prompt.h"
#include "core/time_travel.h"
#include "platform/signal_notifier.h"
#include "platform/text_agent.h"
#include "platform/window_program.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

namespace velmora {

namespace {

// How long --take-over waits for the holder to go back and end: a Back may
// wait for a password.
constexpr std::chrono::minutes kTakeOverWait{2};
// With the two-minute wait above, this makes at most 1200 tries for the lock.
constexpr std::chrono::milliseconds kTakeOverPoll{100};

// Holds its order and notifier by reference, so both must outlive it.
class BackRun : private ErrandObserver {
public:
    BackRun(const BackOrder& order, SignalNotifier& notifier)
        : order_(order)
        , agent_(order.noAsk || !::isatty(STDIN_FILENO) ? nullptr : std::make_unique<TextAgent>())
        , traveller_(order.commandLine,
              order.noAsk ? TimedatedClock::Asking::Never : TimedatedClock::Asking::Allowed,
              order.presence)
        , notifier_(notifier)
    {
        // Set before any errand can start, so that ended() hears of each one; without it nothing
        // would stop the loop after a way back.
        traveller_.errands().setObserver(this);
        QObject::connect(&notifier_, &SignalNotifier::arrived, &notifier_,
            [this](const SignalArrival& arrival) { endAsked(arrival.signo); });
    }

    int exec()
    {
        // An empty result means the lock was got; a refusal carries the exit status and the words
        // for it.
        std::optional<Traveller::Refusal> refusal = traveller_.take(true);
        if (refusal && refusal->status == StatusOf(ExitCode::Held) && order_.takeOver)
            refusal = takeOver();
        if (refusal) {
            // The message is empty when a signal broke off the take-over: then the status alone
            // tells what happened.
            if (!refusal->message.empty())
                Complain(refusal->message);
            if (refusal->status == StatusOf(ExitCode::Held) && !order_.takeOver)
                Complain("only it can go back; 'velmora back --take-over' asks it to.");
            return refusal->status;
        }
        if (agent_)
            notices_.setAgentAsks(agent_->state() == TextAgent::State::Registered);
        // The work starts from inside the loop, because finish() calls QCoreApplication::exit(),
        // which does nothing while no loop runs.
        QTimer::singleShot(0, &notifier_, [this] { begin(); });
        QCoreApplication::exec();
        return exitStatus_;
    }

private:
    // Asks the holder to end, as a logout would (the window and a terminal
    // slip both go back first), and waits, bounded, for the lock.
    std::optional<Traveller::Refusal> takeOver()
    {
        const std::optional<LockHolder> holder = traveller_.holder();
        if (!holder)
            return Traveller::Refusal{StatusOf(ExitCode::Held),
                "another copy of Velmora holds the clock and has not said which: it cannot be "
                "asked to end."};
        // kill() fails, for example, when the holder belongs to another user or has ended since it
        // was looked up; errno then gives the reason.
        if (::kill(static_cast<pid_t>(holder->pid), SIGTERM) != 0)
            return Traveller::Refusal{StatusOf(ExitCode::Held),
                DescribeHolder(*holder) + " cannot be asked to end: " + std::strerror(errno)};
        Complain("asked " + DescribeHolder(*holder)
            + " to go back to the real time and end; waiting for it...");
        // A steady clock, because the holder sets the system clock while it goes back: a deadline
        // on that clock could pass at once or move far away.
        const auto deadline = std::chrono::steady_clock::now() + kTakeOverWait;
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(kTakeOverPoll);
            // No event loop runs yet, so pending signals are handed over by hand. This calls
            // endAsked(), which fills signal_ for the test below; without it Ctrl+C would go
            // unheeded for the whole wait.
            notifier_.deliverPending();
            if (signal_)
                return Traveller::Refusal{StatusOfSignal(*signal_), {}};
            std::optional<Traveller::Refusal> refusal = traveller_.take(false);
            // Held means try again. Success or any other refusal ends the wait, since more waiting
            // would not change it.
            if (!refusal || refusal->status != StatusOf(ExitCode::Held))
                return refusal;
        }
        return Traveller::Refusal{StatusOf(ExitCode::Held),
            HoldsTheClock(traveller_.holder()) + " still; nothing was changed."};
    }

    void begin()
    {
        // A signal that came before the loop ran is dealt with first. If it finished the run,
        // nothing may touch the clock any more.
        notifier_.deliverPending();
        if (finished_)
            return;
        // An owner can start at once; in any other role the errand lock must be held first, so
        // start() becomes the callback that runs when it is.
        if (traveller_.role() == Traveller::Role::Owner)
            return start();
        traveller_.whenErrandLockHeld([this] { start(); },
            [this] {
                notices_.sayOnce(
                    "waiting for another velmora inside COMMAND to finish with the clock...");
            });
    }

    // May run several times, since a move in flight schedules it again; it therefore reads the
    // record anew on each pass.
    void start()
    {
        const RecoveryRecorder::Found found = traveller_.recorder().find();
        if (found.state == RecoveryRecorder::Found::State::None) {
            SayOut("The clock shows the real time: no time slip is on record.\n");
            return finish(StatusOf(ExitCode::Done));
        }
        // Only a usable record from an earlier boot needs the reckoning and perhaps a question. An
        // unusable one goes on to startWayBack(), which gives its own verdict.
        if (found.state == RecoveryRecorder::Found::State::Usable
            && !traveller_.ofThisBoot(found.record))
            return afterRestart(found);
        const Traveller::WayBack way = traveller_.startWayBack();
        switch (way.kind) {
        case Traveller::WayBack::Kind::Started:
            // Back to the event loop: the result comes later through ended().
            return;
        case Traveller::WayBack::Kind::NothingOnRecord:
            SayOut("The clock shows the real time: no time slip is on record.\n");
            return finish(StatusOf(ExitCode::Done));
        case Traveller::WayBack::Kind::MoveInFlight:
            notices_.sayOnce(kWaitingForMoveInFlight);
            // The run may have been ended by a signal during the pause, so the timer checks
            // finished_ before it looks again.
            QTimer::singleShot(kMoveInFlightRecheckMs, &notifier_, [this] {
                if (!finished_)
                    start();
            });
            return;
        case Traveller::WayBack::Kind::Refused:
            Complain(way.why);
            return finish(StatusOf(ExitCode::Failed));
        }
    }

    // The start-up question's reckoning and words: a clock that is right
    // already is only tidied up; one that may be away is set only on an answer.
    void afterRestart(const RecoveryRecorder::Found& found)
    {
        const Circumstances now = traveller_.circumstances(found.record);
        const StartupPrompt prompt
            = StartupRecoveryPrompt(true, found, traveller_.recorder().file(), now);
        // (A move in flight is one of this boot: after a restart none can be.)
        if (prompt.kind != StartupPrompt::Kind::Question) {
            Complain(prompt.text);
            return finish(StatusOf(ExitCode::Failed));
        }
        // Copied into members because the answer can come after start() has returned and its local
        // record is gone.
        record_ = found.record;
        reckoning_ = prompt.reckoning;
        if (reckoning_.verdict == Reckoning::Verdict::Right || order_.yes)
            return returnFromRecord();
        SayOut(prompt.text + "\n");
        if (!::isatty(STDIN_FILENO)) {
            Complain("nothing was set: there is no terminal to answer on; 'velmora back --yes' "
                     "sets it.");
            return finish(StatusOf(ExitCode::Failed));
        }
        SayOut("[y/N] ");
        // Tells endAsked() that the cursor stands after the prompt, so that it ends that line
        // before leaving.
        asking_ = true;
        // Waiting through the loop instead of a blocking read keeps signals working while the
        // question is open.
        answer_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(answer_.get(), &QSocketNotifier::activated, answer_.get(), [this] {
            char line[256];
            const ssize_t n = ::read(STDIN_FILENO, line, sizeof line);
            // An interrupted read leaves the notifier enabled, so the question stays open.
            if (n < 0 && errno == EINTR)
                return;
            // Switched off, not deleted, since this code runs inside the notifier's own signal.
            // One answer is taken and no more.
            answer_->setEnabled(false);
            asking_ = false;
            // The first byte decides: "yes" and "Y" agree, while an empty line, a leading space,
            // end of input or a read error all mean no.
            const bool yes = n > 0 && (line[0] == 'y' || line[0] == 'Y');
            if (!yes) {
                // At end of input nobody pressed Enter, so a newline is put out first to leave the
                // prompt's line.
                SayOut(n > 0 ? "Nothing was set.\n" : "\nNothing was set.\n");
                return finish(StatusOf(ExitCode::Failed));
            }
            returnFromRecord();
        });
    }

    void returnFromRecord() { traveller_.errands().returnFrom(record_, reckoning_); }

    void endAsked(int signo)
    {
        // The first signal sets the exit status: SIGINT followed by SIGTERM still reports SIGINT.
        if (!signal_)
            signal_ = signo;
        const Errands& errands = traveller_.errands();
        // No errand running counts as preparing; a running one is either still untouched or
        // already on its way back. What to do follows from this stand alone.
        const TerminalStand stand = !errands.busy() ? TerminalStand::Preparing
            : errands.untouched()                   ? TerminalStand::Untouched
                                                    : TerminalStand::GoingBack;
        switch (OnEndAsked(stand)) {
        case TerminalMove::EndNow:
            // Drops the wait, so that the lock's callback cannot call start() on a run that has
            // ended.
            traveller_.stopWaitingForErrandLock();
            if (asking_)
                SayOut("\n");
            return finish(StatusOfSignal(*signal_));
        case TerminalMove::Abandon:
            // Does not finish here: the abandoned errand reports to ended(), which then uses the
            // signal's status.
            return traveller_.errands().abandon();
        default:
            // The way back runs on to its end despite the signal.
            return;
        }
    }

    void stepped(ErrandStep step) override { notices_.stepped(step); }
    void arrived() override { }

    void ended(const ErrandOutcome& outcome) override
    {
        if (outcome.end == ErrandEnd::Abandoned)
            return finish(StatusOfSignal(signal_.value_or(SIGTERM)));
        if (outcome.end == ErrandEnd::Done) {
            // Leftover tasks are named, but the run still counts as done.
            for (const std::string& left : outcome.leftToDo)
                Complain(left);
            return finish(StatusOf(ExitCode::Done));
        }
        Complain(StatusAfter(outcome));
        // The agent's own reason is added only where authorization was refused, as it would
        // explain no other failure.
        if (agent_ && IsAuthorizationRefusal(outcome.why) && !agent_->why().empty())
            Complain(agent_->why());
        finish(ExitStatusOf(outcome, traveller_.claimRefused()));
    }

    void finish(int status)
    {
        // Several paths can end a run; the first one wins, and later calls change neither the
        // status nor the locks.
        if (finished_)
            return;
        finished_ = true;
        exitStatus_ = status;
        traveller_.forgetSelf();
        traveller_.releaseErrandLock();
        QCoreApplication::exit(status);
    }

    const BackOrder& order_;
    // polkit's text agent, where a password may be typed here: started
    // first, so that it registers while the run gets ready.
    std::unique_ptr<TextAgent> agent_;
    Traveller traveller_;
    SignalNotifier& notifier_;
    WaitNotices notices_;
    std::unique_ptr<QSocketNotifier> answer_;
    RecoveryRecord record_;
    Reckoning reckoning_;
    bool asking_ = false;
    bool finished_ = false;
    std::optional<int> signal_;
    // Failure is the default, so a loop stopped by anything but finish() does not pass for
    // success.
    int exitStatus_ = StatusOf(ExitCode::Failed);
};

// A variable that is set but empty counts as unset.
bool HasDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

// At login: silent without a record, and while a live copy holds the slip.
// After a restart, the sync goes back on where the record says it was on:
// the only change made without an answer, and the one that puts a slipped
// clock right by itself. Then the window asks the start-up question.
int AfterLogin(const BackOrder& order)
{
    const std::optional<StatePlace> place = FindStatePlace();
    std::error_code ignored;
    // symlink_status() does not follow links, so a dangling link still counts as a record. Only a
    // definite "not found" ends here silently; other errors go on to the fuller look below.
    if (!place
        || std::filesystem::symlink_status(place->dir() / FileRecoveryRecorder::kFileName, ignored)
                .type()
            == std::filesystem::file_type::not_found)
        return StatusOf(ExitCode::Done);
    {
        Traveller traveller(order.commandLine, TimedatedClock::Asking::Allowed, order.presence);
        if (traveller.take(false))
            return StatusOf(ExitCode::Done);
        const RecoveryRecorder::Found found = traveller.recorder().find();
        if (found.state == RecoveryRecorder::Found::State::None)
            return StatusOf(ExitCode::Done);
        if (found.state == RecoveryRecorder::Found::State::Usable
            && !traveller.ofThisBoot(found.record) && found.record.syncWasOn) {
            QEventLoop loop;
            Result switched;
            bool answered = false;
            traveller.clock().switchSync(true, [&](const Result& result) {
                switched = result;
                answered = true;
                loop.quit();
            });
            // The callback may have run already inside switchSync(). Its quit() would then have
            // come before the loop started, and exec() would wait forever.
            if (!answered)
                loop.exec();
            // A failed switch is reported but does not stop the run: the question about the clock
            // still has to be put.
            if (!switched.ok)
                Complain(switched.message);
        }
        if (!HasDisplay()) {
            Complain("a time slip is still on record (" + traveller.recorder().file().string()
                + "): 'velmora back' puts the clock right.");
            return StatusOf(ExitCode::Failed);
        }
    }
    // The run lock went with the traveller: the window takes it now.
    char name[] = "velmora";
    char* const argv[] = {name, nullptr};
    // On success the process has become the window program, so coming back at all means failure.
    Complain(ExecWindowProgram(argv).message);
    return StatusOf(ExitCode::Failed);
}

}  // namespace

int RunBack(const BackOrder& order)
{
    // The login run comes first and does not look at yes, takeOver or noAsk.
    if (order.afterLogin)
        return AfterLogin(order);
    // A reader of the output that has gone must not end the way back.
    ::signal(SIGPIPE, SIG_IGN);
    Expected<std::unique_ptr<SignalNotifier>> notifier
        = SignalNotifier::Make({SIGINT, SIGQUIT, SIGHUP, SIGTERM});
    if (!notifier.ok()) {
        Complain(notifier.message());
        return StatusOf(ExitCode::Failed);
    }
    // Declared after the notifier, so the run is destroyed first and its reference stays valid
    // throughout.
    BackRun run(order, *notifier.value());
    return run.exec();
}

}  // namespace velmora
