#pragma once
// polkit's own text agent, pkttyagent, for this process: while the object
// lives, a password that polkit asks for a request of this process is
// typed on the terminal Velmora was started from, as systemctl and
// timedatectl do it. In a login session the agent registers as a
// fallback, so that a graphical agent of the session goes on answering
// where there is one; outside one (a CI container, a service) polkit never
// turns to a fallback agent, and no agent of a session can answer for the
// process there, so it registers as the process's own agent. Made before
// the first authorization request, it starts the agent and returns at
// once, so that the agent's start-up goes on beside the caller's own; the
// first state() or why() waits until the agent has registered (or has
// failed to, within a bound). The agent is stopped when the object goes. Without a terminal on
// standard input, without pkttyagent, or for root (whom the time service asks nothing), it starts
// nothing and says why. It never reads or answers a password itself.

#include <QProcess>
#include <QString>

#include <chrono>
#include <memory>
#include <string>

namespace velmora {

class TextAgent {
public:
    enum class State {
        Registered,  // the agent answers for this process
        NotNeeded,  // run as root
        NoTerminal,  // standard input is not a terminal
        NotInstalled,  // no pkttyagent
        Failed  // it did not start, or did not register in time
    };

    struct Options {
        QString program = QStringLiteral("pkttyagent");  // a name looked up in PATH, or a path
        std::chrono::milliseconds registrationWait = std::chrono::seconds(10);
    };

    TextAgent()
        : TextAgent(Options{})
    {
    }
    explicit TextAgent(Options options);
    ~TextAgent();
    TextAgent(const TextAgent&) = delete;
    TextAgent& operator=(const TextAgent&) = delete;

    // Both wait for the agent's registration the first time either is asked.
    State state()
    {
        settle();
        return state_;
    }
    // Why no agent answers, in one line; empty while one is registered.
    const std::string& why()
    {
        settle();
        return why_;
    }

private:
    void start(const QString& program, bool fallback);
    void settle();
    void fail(std::string why);
    void stop();

    State state_ = State::Failed;
    std::string why_;
    std::unique_ptr<QProcess> agent_;
    // While the agent registers: the pipe's end it closes once it has, and
    // how long it may take from its start.
    int notify_ = -1;
    std::chrono::steady_clock::time_point registeredBy_;
    std::chrono::milliseconds registrationWait_{0};
};

// Whether polkit finds a login session for a process whose /proc/PID/cgroup
// reads `cgroups`, as it asks logind: the session scope (session-N.scope)
// the process runs in, or else the graphical session of the user whose
// slice (user-UID.slice) it runs in, which logind notes as DISPLAY= in
// `usersDir`/UID.
bool InLoginSession(
    const QByteArray& cgroups, const QString& usersDir = QStringLiteral("/run/systemd/users"));

}  // namespace velmora
