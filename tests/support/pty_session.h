#pragma once
// An interactive bash in a pseudo-terminal, as a person at a terminal has
// it: job control on, keys (Ctrl-C, Ctrl-Z, Ctrl-\) and lines typed into
// the master side, and what the terminal shows read back and waited for
// with generous timeouts; nothing here measures speed. Closing the master
// is the terminal's hang-up. The shell starts with every signal at its
// default, no start-up files and no line editing, and is killed when the
// session goes.

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::test {

// Long enough for a loaded machine; a test that waits this long has failed.
inline constexpr std::chrono::seconds kPatience{60};

class PtySession {
public:
    static constexpr const char* kPrompt = "pty-shell$ ";

    // The session, or nothing when no pseudo-terminal can be had.
    static std::unique_ptr<PtySession> Start()
    {
        int master = -1;
        const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
        if (pid < 0)
            return nullptr;
        if (pid == 0) {
            ::close_range(3, ~0U, 0);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int signo = 1; signo < NSIG; ++signo)
                ::signal(signo, SIG_DFL);
            ::setenv("TERM", "dumb", 1);
            ::setenv("PS1", kPrompt, 1);
            ::unsetenv("PROMPT_COMMAND");
            ::setenv("HISTFILE", "/dev/null", 1);
            ::execlp("bash", "bash", "--norc", "--noprofile", "--noediting", "-i", nullptr);
            ::_exit(127);
        }
        return std::unique_ptr<PtySession>(new PtySession(master, pid));
    }

    ~PtySession()
    {
        hangUp();
        ::kill(shell_, SIGKILL);
        ::waitpid(shell_, nullptr, 0);
    }
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    pid_t shellPid() const { return shell_; }

    bool type(std::string_view keys)
    {
        while (!keys.empty() && master_ >= 0) {
            const ssize_t n = ::write(master_, keys.data(), keys.size());
            if (n < 0)
                return false;
            keys.remove_prefix(static_cast<std::size_t>(n));
        }
        return keys.empty();
    }

    // Waits until the terminal, after the last match, shows text that
    // matches `pattern` (ECMAScript); the match and its groups, or nothing
    // after `patience`.
    std::optional<std::vector<std::string>> expect(
        const std::string& pattern, std::chrono::seconds patience = kPatience)
    {
        const std::regex re(pattern);
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            std::smatch match;
            const std::string unread = shown_.substr(matchedUpTo_);
            if (std::regex_search(unread, match, re)) {
                matchedUpTo_ += static_cast<std::size_t>(match.position(0) + match.length(0));
                return std::vector<std::string>(match.begin(), match.end());
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readSome(static_cast<int>(left.count())))
                return std::nullopt;
        }
    }

    // Everything the terminal has shown so far, for failure messages.
    const std::string& shown() const { return shown_; }

    void hangUp()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

private:
    PtySession(int master, pid_t shell)
        : master_(master)
        , shell_(shell)
    {
    }

    // False once the terminal shows no more (the time is up, or it is gone).
    bool readSome(int waitMs)
    {
        if (master_ < 0)
            return false;
        pollfd ready{master_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, waitMs);
        if (polled <= 0)
            return polled < 0 && errno == EINTR;
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        shown_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int master_ = -1;
    pid_t shell_ = -1;
    std::string shown_;
    std::size_t matchedUpTo_ = 0;
};

}  // namespace velmora::test
