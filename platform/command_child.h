#pragma once
// Runs the COMMAND of `velmora slip WHEN -- COMMAND` as one more member of
// velmora's own foreground job: the same terminal, the same process group,
// velmora's environment plus a few variables, none of velmora's files and
// the signal state velmora itself was started with. It tells its owner how
// COMMAND ended, as a shell reports it, and that an end was asked; it
// passes on to COMMAND the ending signals that a process sent (those of
// the terminal reach the whole job, COMMAND too, by themselves), and
// keeps velmora alive through all of them while COMMAND runs.
//
// What it does not do: play shell (no process group of its own, no
// tcsetpgrp: Ctrl-Z and fg work because the job is the shell's), move the
// clock, or go back when an end is asked: that is the owner's. A process
// that signals the whole job (logind's SIGTERM at logout, `kill -TERM
// -PGID`) reaches COMMAND twice, once itself and once passed on, as
// velmora cannot tell that from a signal sent to it alone; only the
// shell's SIGHUP after a hang-up, which it sends to the whole job, is
// recognised, by the terminal being gone. If velmora is killed outright,
// COMMAND goes on, as a shell's job does when the shell is killed.

#include "core/result.h"
#include "platform/signal_notifier.h"

#include <QObject>

#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

class QSocketNotifier;
class QTimer;

namespace velmora {

// COMMAND as execvp(3) would find it.
struct Command {
    std::string file;  // the file that is run: argv[0], or where it was found on PATH
    std::vector<std::string> argv;  // as given; argv[0] is the name as typed
};

// COMMAND found, or why it cannot be run, in a shell's words ("NAME:
// command not found"), to be shown after "velmora: ", and with the status a
// shell exits with then: 127 when there is nothing by that name, 126 when
// there is but it cannot be run.
struct CommandLookup {
    Expected<Command> command;
    int status = 0;  // when !command.ok()
};

// How COMMAND ended, as a shell reports it.
struct CommandEnding {
    int status = 0;  // the exit code, or 128 + the signal that ended it
    int signal = 0;  // that signal, or 0 when COMMAND exited
    bool coreDumped = false;
};

class CommandChild : public QObject {
    Q_OBJECT
public:
    enum class State { NotStarted, Running, Ended };
    using Environment = std::vector<std::pair<std::string, std::string>>;

    // The signals that ask velmora to end. The notifier a CommandChild is
    // given must handle all of them, or Ctrl-\ would end velmora still slipped.
    static constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

    // Searches velmora's own PATH (or takes a name with a slash as a
    // path) without starting anything. As bash does, a directory on PATH is
    // passed over, and a file that cannot be run counts only when nothing
    // later on PATH can be.
    static CommandLookup Find(const std::vector<std::string>& argv);

    // From here on velmora ignores SIGPIPE, for the rest of its life: a
    // reader of its output that has gone (a pipe into `tee` that Ctrl-C
    // ended) must not end velmora before it goes back. Writes to a hung-up
    // terminal fail with EIO and end nothing either.
    explicit CommandChild(SignalNotifier& notifier, QObject* parent = nullptr);
    // COMMAND, if it still runs, goes on and is not waited for.
    ~CommandChild() override;

    // Starts COMMAND with velmora's environment, `extra` added or replacing
    // variables of the same name. Refused when an end was asked before it,
    // when the notifier does not handle kEndingSignals, or when it was
    // started already. When the file cannot be run after all (gone since
    // Find, say), the state is Ended and ending() holds 127 or 126.
    Result start(const Command& command, const Environment& extra = {});

    State state() const { return state_; }
    pid_t pid() const { return pid_; }  // while Running
    const CommandEnding& ending() const { return ending_; }  // once Ended
    bool endWasAsked() const { return endAsked_; }

signals:
    // An ending signal arrived, in any state; `forwarded` when it was passed
    // on to COMMAND. A signal that arrives while COMMAND runs does not end
    // velmora; going back once COMMAND has ended is the owner's.
    void endAsked(const velmora::SignalArrival& arrival, bool forwarded);
    // Once, when COMMAND has ended and been waited for. Delete the child
    // later (deleteLater), not in a slot of this signal.
    void ended(const velmora::CommandEnding& ending);

private:
    void onArrival(const SignalArrival& arrival);
    bool terminalHungUp() const;
    void watchForTheEnd();
    void reap();

    SignalNotifier& notifier_;
    State state_ = State::NotStarted;
    pid_t pid_ = -1;
    int pidFd_ = -1;
    QSocketNotifier* exitNotifier_ = nullptr;
    QTimer* exitPoll_ = nullptr;
    bool hadTerminal_ = false;
    bool endAsked_ = false;
    CommandEnding ending_;
};

}  // namespace velmora
