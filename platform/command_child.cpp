#include "platform/command_child.h"

#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <spawn.h>
// glibc 2.36's header declares pidfd_open without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

extern char** environ;

namespace velmora {

namespace {

// The signal state velmora was started with, read before main and before
// Qt, D-Bus (which ignores SIGPIPE) or our own handlers change any of it.
// COMMAND gets this state, as a shell passes on to its commands what it was
// given: a signal ignored by `nohup velmora ...` stays ignored, everything
// else is back at its default.
struct StartSignals {
    sigset_t ignored;
    sigset_t blocked;
};

StartSignals ReadStartSignals()
{
    StartSignals state{};
    sigemptyset(&state.ignored);
    for (int signo = 1; signo < NSIG; ++signo) {
        struct sigaction action { };
        if (::sigaction(signo, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            sigaddset(&state.ignored, signo);
    }
    ::sigprocmask(SIG_BLOCK, nullptr, &state.blocked);
    return state;
}

const StartSignals kStartSignals = ReadStartSignals();

constexpr int kNotFound = 127;
constexpr int kCannotRun = 126;
// Only where pidfd_open is refused (an old container's seccomp filter).
constexpr int kExitPollMs = 50;

bool IsEndingSignal(int signo)
{
    return std::find(std::begin(CommandChild::kEndingSignals),
               std::end(CommandChild::kEndingSignals), signo)
        != std::end(CommandChild::kEndingSignals);
}

CommandLookup NotRunnable(int status, const std::string& message)
{
    return {Expected<Command>::failure(message), status};
}

// 0 when path names a file that may be run, otherwise what execve would
// fail with.
int RunnableFile(const std::string& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return errno;
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    if (!S_ISREG(info.st_mode) || ::access(path.c_str(), X_OK) != 0)
        return EACCES;
    return 0;
}

std::string SearchPath()
{
    if (const char* path = std::getenv("PATH"))
        return path;
    // execvp's own default.
    std::string fallback(::confstr(_CS_PATH, nullptr, 0), '\0');
    ::confstr(_CS_PATH, fallback.data(), fallback.size());
    fallback.resize(std::strlen(fallback.c_str()));
    return fallback;
}

CommandLookup FindOnPath(const std::vector<std::string>& argv)
{
    const std::string& name = argv.front();
    const std::string path = SearchPath();
    std::optional<std::string> notExecutable;
    std::size_t from = 0;
    for (;;) {
        const std::size_t colon = path.find(':', from);
        const std::string dir
            = path.substr(from, colon == std::string::npos ? colon : colon - from);
        // An empty entry is the working directory.
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        const int why = RunnableFile(candidate);
        if (why == 0)
            return {Command{candidate, argv}, 0};
        if (why == EACCES && !notExecutable)
            notExecutable = candidate;
        if (colon == std::string::npos)
            break;
        from = colon + 1;
    }
    if (notExecutable)
        return NotRunnable(kCannotRun, *notExecutable + ": " + std::strerror(EACCES));
    return NotRunnable(kNotFound, name + ": command not found");
}

bool HasControllingTerminal()
{
    const int fd = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// velmora's environment with `extra` put in.
std::vector<std::string> MergedEnvironment(const CommandChild::Environment& extra)
{
    std::vector<std::string> merged;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        const bool replaced = std::any_of(
            extra.begin(), extra.end(), [&name](const auto& added) { return added.first == name; });
        if (!replaced)
            merged.push_back(variable);
    }
    for (const auto& [name, value] : extra)
        merged.push_back(name + "=" + value);
    return merged;
}

std::vector<char*> CStrings(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// posix_spawn rather than fork: velmora has threads (Qt, D-Bus), and
// glibc's spawn does in the child only what is safe there, reports a
// failed exec as an error number, and is as quick as vfork. 0 or errno.
int Spawn(const std::string& file, std::vector<std::string> argv, std::vector<std::string> env,
    pid_t& pid)
{
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Every signal, glibc's own two (32 and 33) included, which sigfillset
    // leaves out and posix_spawn would otherwise pass on ignored. At their
    // default in the child they are safe: glibc sends them only to the
    // threads of velmora itself.
    sigset_t toDefault;
    std::memset(&toDefault, 0xff, sizeof toDefault);
    for (int signo = 1; signo < NSIG; ++signo) {
        if (sigismember(&kStartSignals.ignored, signo) == 1)
            sigdelset(&toDefault, signo);
    }
    posix_spawnattr_setsigdefault(&attr, &toDefault);
    posix_spawnattr_setsigmask(&attr, &kStartSignals.blocked);
    // No POSIX_SPAWN_SETPGROUP: COMMAND stays in velmora's job.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // Whatever velmora holds beyond the terminal (the run lock, the D-Bus
    // socket, a library's descriptor opened without O_CLOEXEC) stays here.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    std::vector<char*> args = CStrings(argv);
    std::vector<char*> envp = CStrings(env);
    const int error = ::posix_spawn(&pid, file.c_str(), &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return error;
}

CommandEnding EndingOf(int status)
{
    if (WIFSIGNALED(status))
        return {128 + WTERMSIG(status), WTERMSIG(status), WCOREDUMP(status) != 0};
    return {WEXITSTATUS(status), 0, false};
}

}  // namespace

CommandLookup CommandChild::Find(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return NotRunnable(kNotFound, "no command was given");
    const std::string& name = argv.front();
    if (name.find('/') == std::string::npos)
        return name.empty() ? NotRunnable(kNotFound, ": command not found") : FindOnPath(argv);
    if (const int why = RunnableFile(name); why != 0)
        return NotRunnable(
            why == ENOENT ? kNotFound : kCannotRun, name + ": " + std::strerror(why));
    return {Command{name, argv}, 0};
}

CommandChild::CommandChild(SignalNotifier& notifier, QObject* parent)
    : QObject(parent)
    , notifier_(notifier)
{
    ::signal(SIGPIPE, SIG_IGN);
    // Ignored, SIGCHLD would have the kernel reap COMMAND and lose its status.
    struct sigaction child { };
    if (::sigaction(SIGCHLD, nullptr, &child) == 0
        && (child.sa_handler == SIG_IGN || (child.sa_flags & SA_NOCLDWAIT) != 0))
        ::signal(SIGCHLD, SIG_DFL);
    connect(&notifier_, &SignalNotifier::arrived, this, &CommandChild::onArrival);
}

CommandChild::~CommandChild()
{
    delete exitNotifier_;  // before the descriptor it watches goes
    if (pidFd_ >= 0)
        ::close(pidFd_);
}

Result CommandChild::start(const Command& command, const Environment& extra)
{
    if (state_ != State::NotStarted)
        return Result::failure("COMMAND was started already");
    for (int signo : kEndingSignals) {
        if (!notifier_.handles(signo))
            return Result::failure(std::string("velmora does not catch SIG") + sigabbrev_np(signo)
                + ", which would end it with the clock still away; COMMAND was not started");
    }
    // A signal already on its way asks for an end before COMMAND has begun.
    notifier_.deliverPending();
    if (endAsked_)
        return Result::failure("an end was asked before COMMAND started");

    hadTerminal_ = HasControllingTerminal();
    int error = Spawn(command.file, command.argv, MergedEnvironment(extra), pid_);
    if (error == ENOEXEC) {
        // A script without a "#!" line: execvp hands it to the shell.
        std::vector<std::string> shellArgv{"/bin/sh", command.file};
        shellArgv.insert(shellArgv.end(), command.argv.begin() + 1, command.argv.end());
        error = Spawn("/bin/sh", shellArgv, MergedEnvironment(extra), pid_);
    }
    if (error != 0) {
        pid_ = -1;
        state_ = State::Ended;
        ending_ = {error == ENOENT ? kNotFound : kCannotRun, 0, false};
        return Result::failure(command.argv.front() + ": " + std::strerror(error));
    }
    state_ = State::Running;
    watchForTheEnd();
    return Result::success();
}

// A pidfd rather than a SIGCHLD handler: it needs no process-wide handler
// that Qt's own child handling (forkfd) would have to share, it is read by
// the event loop like any socket, and it is in Debian 12's kernel (5.3 on)
// and C library (2.36).
void CommandChild::watchForTheEnd()
{
    pidFd_ = ::pidfd_open(pid_, 0);
    if (pidFd_ >= 0) {
        exitNotifier_ = new QSocketNotifier(pidFd_, QSocketNotifier::Read, this);
        connect(exitNotifier_, &QSocketNotifier::activated, this, &CommandChild::reap);
        return;
    }
    exitPoll_ = new QTimer(this);
    connect(exitPoll_, &QTimer::timeout, this, &CommandChild::reap);
    exitPoll_->start(kExitPollMs);
}

void CommandChild::reap()
{
    int status = 0;
    pid_t reaped;
    do
        reaped = ::waitpid(pid_, &status, WNOHANG);
    while (reaped < 0 && errno == EINTR);
    if (reaped == 0)
        return;  // still running
    // Reaped elsewhere (ECHILD) leaves no status; say it failed.
    ending_ = reaped == pid_ ? EndingOf(status) : CommandEnding{1, 0, false};
    if (exitNotifier_) {
        exitNotifier_->setEnabled(false);
        exitNotifier_->deleteLater();
        exitNotifier_ = nullptr;
    }
    if (exitPoll_) {
        exitPoll_->stop();
        exitPoll_->deleteLater();
        exitPoll_ = nullptr;
    }
    if (pidFd_ >= 0)
        ::close(pidFd_);
    pidFd_ = -1;
    state_ = State::Ended;
    emit ended(ending_);
}

// After a hang-up the kernel has taken the terminal from the whole
// session, and the shell, told by its SIGHUP, sends SIGHUP to the whole job:
// COMMAND has it already.
bool CommandChild::terminalHungUp() const
{
    return hadTerminal_ && !HasControllingTerminal();
}

void CommandChild::onArrival(const SignalArrival& arrival)
{
    if (!IsEndingSignal(arrival.signo))
        return;
    endAsked_ = true;
    // The terminal's own signals reach the whole foreground job, COMMAND
    // too; a process's reach only velmora. COMMAND is not reaped before
    // reap() has run, so its pid cannot have been taken by another process.
    const bool forward = state_ == State::Running && arrival.sentByProcess
        && !(arrival.signo == SIGHUP && terminalHungUp());
    if (forward)
        ::kill(pid_, arrival.signo);
    emit endAsked(arrival, forward);
}

}  // namespace velmora
