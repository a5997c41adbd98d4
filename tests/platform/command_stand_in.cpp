// The COMMAND that the terminal tests give the probe: it says what it was
// handed (process group, the terminal's foreground group, descriptors,
// signal state, chosen variables), echoes the lines typed to it, and counts
// the ending signals it gets and who sent them. On SIGUSR1 (sent by the
// test once velmora has had its chance to forward) it prints the tally and
// ends by the first ending signal it caught, as if it had not caught it,
// or exits 0. A line "exit N" exits N. Every line also goes to the log
// file, for when the terminal is gone.
//
// Usage: command_stand_in --log FILE [--show-env NAME]...

#include "tests/support/proc_status.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using velmora::test::ProcStatusField;

int logFd = -1;
int signalPipe[2] = {-1, -1};

void Say(const std::string& text)
{
    const std::string line = "stand-in: " + text + "\n";
    // The terminal may be gone; the log still has it.
    [[maybe_unused]] ssize_t n = ::write(logFd, line.data(), line.size());
    n = ::write(STDOUT_FILENO, line.data(), line.size());
}

struct Caught {
    int signo;
    int code;
    pid_t sender;
};

extern "C" void OnSignal(int signo, siginfo_t* info, void*)
{
    const int saved = errno;
    const Caught caught{signo, info->si_code, info->si_pid};
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &caught, sizeof caught);
    errno = saved;
}

std::string OpenDescriptors()
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return "?";
    std::map<int, bool> fds;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            fds[std::atoi(entry->d_name)] = true;
    }
    fds.erase(::dirfd(dir));
    ::closedir(dir);
    fds.erase(logFd);
    std::string list;
    for (const auto& [fd, open] : fds)
        list += (list.empty() ? "" : " ") + std::to_string(fd);
    return list;
}

void TellWhatWasHanded(const std::vector<std::string>& shownVariables)
{
    Say("pid " + std::to_string(::getpid()) + " pgid " + std::to_string(::getpgrp())
        + " foreground " + std::to_string(::tcgetpgrp(STDIN_FILENO)));
    Say("fds " + OpenDescriptors());
    Say("signals ignored " + ProcStatusField("SigIgn") + " blocked " + ProcStatusField("SigBlk"));
    for (const std::string& name : shownVariables) {
        const char* value = std::getenv(name.c_str());
        Say("env " + name + "=" + (value ? value : "(unset)"));
    }
}

void EndAfterTally(const std::vector<Caught>& caught)
{
    std::map<std::string, int> counts{{"HUP", 0}, {"INT", 0}, {"QUIT", 0}, {"TERM", 0}};
    for (const Caught& c : caught)
        ++counts[sigabbrev_np(c.signo)];
    std::string tally;
    for (const auto& [name, count] : counts)
        tally += " " + name + "=" + std::to_string(count);
    Say("tally" + tally);
    if (caught.empty())
        std::exit(0);
    const int signo = caught.front().signo;
    // No core file from the test; the status says whether one was made.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::signal(signo, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signo);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signo);
    std::exit(1);  // not reached
}

}  // namespace

int main(int argc, char** argv)
{
    std::string logPath;
    std::vector<std::string> shownVariables;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--log") == 0)
            logPath = argv[i + 1];
        else if (std::strcmp(argv[i], "--show-env") == 0)
            shownVariables.push_back(argv[i + 1]);
    }
    logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (logFd < 0) {
        std::perror("command_stand_in: --log");
        return 2;
    }
    // A test gone wrong must not leave this waiting forever.
    ::signal(SIGALRM, SIG_DFL);
    ::alarm(600);
    TellWhatWasHanded(shownVariables);

    if (::pipe2(signalPipe, O_CLOEXEC) != 0)
        return 2;
    struct sigaction action { };
    action.sa_sigaction = OnSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signo : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1})
        ::sigaction(signo, &action, nullptr);
    Say("ready");

    std::vector<Caught> caught;
    std::string typed;
    bool terminalOpen = true;
    for (;;) {
        pollfd fds[2] = {{signalPipe[0], POLLIN, 0}, {terminalOpen ? 0 : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return 2;
        if (fds[0].revents & POLLIN) {
            Caught c{};
            if (::read(signalPipe[0], &c, sizeof c) == sizeof c) {
                if (c.signo == SIGUSR1)
                    EndAfterTally(caught);
                caught.push_back(c);
                Say(std::string("caught SIG") + sigabbrev_np(c.signo) + " from pid "
                    + std::to_string(c.sender) + " code " + std::to_string(c.code));
            }
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[256];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                terminalOpen = n < 0 && errno == EINTR;
                continue;
            }
            typed.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = typed.find('\n')) != std::string::npos;) {
                const std::string line = typed.substr(0, end);
                typed.erase(0, end + 1);
                if (line.rfind("exit ", 0) == 0)
                    return std::atoi(line.c_str() + 5);
                Say("read " + line);
            }
        }
    }
}
