#pragma once
// A pseudo-terminal for a test: a program is started with its slave as
// standard input and controlling terminal, as if run from a shell, and the
// test reads what the program writes on it and types into it through the
// master. The program's command pipe (QProcess's standard input) moves to
// descriptor 3 meanwhile. Nothing here touches a real terminal.

#include <QProcess>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::test {

class PseudoTerminal {
public:
    static constexpr int kCommandFd = 3;

    PseudoTerminal()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        char name[64];
        if (::ptsname_r(master_, name, sizeof name) != 0)
            return;
        slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~PseudoTerminal()
    {
        for (int fd : {master_, slave_})
            if (fd >= 0)
                ::close(fd);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool ok() const { return master_ >= 0 && slave_ >= 0; }
    int master() const { return master_; }

    // Makes `process`, when started, the leader of a session of its own
    // whose controlling terminal is this one, on its standard input; it
    // reads its commands from kCommandFd.
    void attach(QProcess& process) const
    {
        const int slave = slave_;
        process.setChildProcessModifier([slave] {
            const int terminal = ::fcntl(slave, F_DUPFD_CLOEXEC, 10);
            if (::dup2(STDIN_FILENO, kCommandFd) < 0 || ::dup2(terminal, STDIN_FILENO) < 0
                || ::setsid() < 0 || ::ioctl(STDIN_FILENO, TIOCSCTTY, 0) != 0)
                ::_exit(126);
        });
    }

    // After the program has started: the parent's copy of the slave goes,
    // so that the master sees the end once the program's side has closed.
    void releaseSlave()
    {
        if (slave_ >= 0)
            ::close(slave_);
        slave_ = -1;
    }

    void type(const std::string& text) const
    {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(master_, text.data() + done, text.size() - done);
            if (n <= 0)
                return;
            done += static_cast<std::size_t>(n);
        }
    }

    // What is there to read now, waiting at most `waitMs` for the first byte.
    std::string read(int waitMs) const
    {
        std::string text;
        pollfd fd{master_, POLLIN, 0};
        while (::poll(&fd, 1, text.empty() ? waitMs : 0) > 0 && (fd.revents & POLLIN)) {
            char buffer[1024];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

// The user at the terminal, on a thread of its own while the test waits
// for the program: at every password prompt the terminal shows, it waits
// `takes` and types the next of `passwords` (the last one again once they
// run out). Everything the terminal showed is kept.
class Typist {
public:
    Typist(const PseudoTerminal& terminal, std::chrono::milliseconds takes,
        std::vector<std::string> passwords)
        : terminal_(terminal)
        , takes_(takes)
        , passwords_(std::move(passwords))
        , thread_([this] { run(); })
    {
    }
    ~Typist() { stop(); }
    Typist(const Typist&) = delete;
    Typist& operator=(const Typist&) = delete;

    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    std::string transcript() const
    {
        std::lock_guard lock(mutex_);
        return transcript_;
    }
    int typed() const { return typed_; }

private:
    static constexpr const char* kPrompt = "Password: ";

    void run()
    {
        std::size_t answered = 0;  // where the next prompt is looked for
        while (!stop_) {
            const std::string text = terminal_.read(50);
            std::unique_lock lock(mutex_);
            transcript_ += text;
            const std::size_t prompt = transcript_.find(kPrompt, answered);
            if (prompt == std::string::npos)
                continue;
            answered = prompt + std::char_traits<char>::length(kPrompt);
            const std::string password = passwords_.empty()
                ? std::string()
                : passwords_[std::min(
                    static_cast<std::size_t>(typed_.load()), passwords_.size() - 1)];
            lock.unlock();
            std::this_thread::sleep_for(takes_);
            terminal_.type(password + "\n");
            ++typed_;
        }
    }

    const PseudoTerminal& terminal_;
    std::chrono::milliseconds takes_;
    std::vector<std::string> passwords_;
    mutable std::mutex mutex_;
    std::string transcript_;
    std::atomic<int> typed_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace velmora::test
