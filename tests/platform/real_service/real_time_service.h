#pragma once
// The real systemd time service and polkit on a private system bus, for
// tests of Velmora's clock path that no stand-in can settle. The service
// runs as root without any capability and with the clock shim preloaded, so
// its clock settings move a virtual clock (an offset kept in a file of the
// rig) instead of this machine's; polkitd runs in a mount namespace of its
// own, where the rig's rules replace the machine's. The program under test
// is a ClockClient: TimedatedClock in a process of an ordinary user. This
// class starts and stops all of it and checks the confinement; it does not
// judge the program's results.

#include "core/result.h"
#include "tests/support/pseudo_terminal.h"

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

// What polkit answers for setting the time and switching the sync; Default
// leaves it to the service's own policy (ask an administrator, keep it).
enum class Rule { Allow, Deny, AskEachTime, AskKeep, Default };

// What the service knows of network time sync: no sync service at all (it
// then needs no service manager), or the machine's usual ones with no
// service manager on the bus to ask about them.
enum class Sync { NoSyncService, NoServiceManager };

// How the program under test is started.
struct ClientSetup {
    // Its clock never lets polkit or the service ask for a password.
    bool noAsk = false;
    // The terminal it was started from (its controlling terminal and
    // standard input; its commands then come on another descriptor), for
    // polkit's text agent.
    const PseudoTerminal* terminal = nullptr;
    // When set, polkit's agent helper (set-user-id root, run by the text
    // agent) checks this one password: the program runs in a mount
    // namespace of its own where PAM's polkit-1 service takes it and the
    // system bus's well-known socket is the rig's, since the helper clears
    // its environment and connects there. The program then runs without
    // no_new_privs, so that the helper becomes root; with every capability
    // gone from its bounding set, that root cannot set the clock.
    std::string password;
    // It keeps the way back on record as the window does, in the rig's
    // state directory ($XDG_STATE_HOME of its own): every program started
    // so finds the record an earlier one left.
    bool keepsRecord = false;
};

// How an agent answers each request it is handed: yes or no after a delay,
// or when the test cues it, the oldest first.
enum class AgentAnswer { Allow, Cancel, OnCue };

// The files the rig needs, built next to the test.
struct RealServicePaths {
    QString shim;  // the LD_PRELOAD clock shim
    QString client;  // the program under test
    QString agent;  // the polkit agent that answers late
};

// Where a setting of the time service landed: the virtual clock's time as
// the service set it, and this machine's clock at that moment (UTC µs).
struct Landing {
    std::int64_t atUs = 0;
    std::int64_t machineUs = 0;
    std::int64_t offsetUs() const { return atUs - machineUs; }
};

// One answer of the program under test: ok or not, what came with it, and
// how long the call took.
struct ClientAnswer {
    bool ok = false;
    std::string value;  // after "ok": the value; after "fail": the message
    std::chrono::milliseconds took{0};
};

class ClockClient {
public:
    explicit ClockClient(QProcess& process)
        : process_(process)
    {
    }

    ClientAnswer authorize() { return ask("authorize"); }
    ClientAnswer readSync() { return ask("sync"); }
    ClientAnswer setUtc(std::int64_t usec) { return ask("set " + std::to_string(usec)); }
    ClientAnswer restoreSync(bool syncWasOn) { return ask(syncWasOn ? "restore 1" : "restore 0"); }
    // The UTC microseconds the program reads now (the virtual clock).
    std::int64_t nowUs();

    // Sends one command and waits for its answer (generously: a password
    // prompt may stand in between).
    ClientAnswer ask(const std::string& command);

    // The same in two halves, for a test that watches the program while
    // it works: the command, and later its answer, the notes before it
    // passed over.
    void send(const std::string& command);
    ClientAnswer answer();

    // The program's next line, a note ("# step Moving", "# waiting") or an
    // answer, waiting at most `wait`; none when none came.
    std::optional<std::string> nextLine(std::chrono::milliseconds wait);
    static bool IsNote(const std::string& line) { return line.rfind("# ", 0) == 0; }
    static ClientAnswer AnswerOf(const std::string& line);

private:
    QProcess& process_;
};

// One polkit agent of the rig, serving one process: what it says, and,
// when it answers on cue, the cues.
class PolkitAgent {
public:
    PolkitAgent() = default;
    ~PolkitAgent();
    PolkitAgent(const PolkitAgent&) = delete;
    PolkitAgent& operator=(const PolkitAgent&) = delete;

    // Empty once polkit has taken it, or what went wrong.
    std::string start(const QString& program, const QString& busAddress, qint64 pid,
        std::chrono::milliseconds delay, AgentAnswer answer, const QString& log);
    void stop();

    // What it said since this was last asked (nextLine's lines included).
    QString output();
    // Its next line not yet taken by nextLine, waiting at most `wait`;
    // empty when none came.
    QString nextLine(std::chrono::milliseconds wait);
    // Answers the oldest request still open (AgentAnswer::OnCue).
    void cue(bool allow);
    // Everything it said, for a failing test.
    const QString& transcript() const { return transcript_; }

private:
    void take();

    QProcess process_;
    QString transcript_;
    QString unread_;  // for output()
    QStringList lines_;  // complete lines for nextLine()
    QString partial_;
};

class RealTimeService {
public:
    explicit RealTimeService(RealServicePaths paths);
    ~RealTimeService();
    RealTimeService(const RealTimeService&) = delete;
    RealTimeService& operator=(const RealTimeService&) = delete;

    // Why this machine cannot run the rig at all (not root, no mount
    // namespace, no time service installed); empty when it can.
    static std::string whyUnavailable();

    // The gap between CLOCK_REALTIME and CLOCK_BOOTTIME of this machine,
    // read past the shim: it changes only when someone sets the clock.
    static std::int64_t machineClockGapNs();

    // Starts the bus, polkitd with `rule`, and the time service, and checks
    // that the service cannot touch the clock. Empty, or what went wrong.
    std::string start(Rule rule, Sync sync = Sync::NoSyncService);
    void stop();

    // Replaces polkit's rules (polkitd is restarted, so nothing it kept
    // from an earlier authorization remains).
    std::string setRule(Rule rule);

    // Whether the running time service has no capability at all and the
    // shim is loaded; empty when so. The bus starts the service again after
    // it exits idle, so this asks the bus for the current one.
    std::string checkServiceConfined();

    // Starts the program under test as user nobody with the shim
    // preloaded, and checks its process like the service's; empty, or
    // what went wrong.
    std::string startClient(const ClientSetup& setup);
    // The program under test; started as by startClient({}) on first use.
    ClockClient& client();
    std::string clientProblem() const { return clientProblem_; }
    qint64 clientPid() const { return client_.processId(); }

    // Kills the program under test outright (SIGKILL), as a crash or the
    // desktop's "force quit" would; startClient then starts a new one,
    // which logs after it.
    void killClient();

    // An agent that answers polkit's questions for the client after `delay`.
    std::string startAgent(std::chrono::milliseconds delay, bool allow);
    // What the first agent said since this was last asked.
    QString agentOutput();
    // Another agent, for the client as it runs now: each program started
    // may have one of its own, and the agents of earlier ones go on
    // answering what they were asked. Null, with the reason in the logs,
    // when polkit did not take it.
    PolkitAgent* addAgent(std::chrono::milliseconds delay, AgentAnswer answer);

    // The record of the way back the clients that keep one write.
    QString recordFile() const { return path("state/velmora/slip.record"); }
    // The time service's process as the bus knows it now; 0 when none runs.
    qint64 servicePid();

    // The virtual clock: its offset from this machine's clock, and its time.
    std::int64_t virtualOffsetNs() const;
    void setVirtualOffsetNs(std::int64_t offset);
    std::int64_t virtualNowUs() const;

    QDBusConnection& bus() { return bus_; }
    QString address() const { return address_; }
    // The time service's and polkitd's own words, for a failing test.
    QString logs() const;

    // Each setting the service took, in order.
    std::vector<Landing> landings() const;

    // The command line that runs `command` as the program under test runs:
    // as user nobody, with every capability gone and, given a password, in
    // the mount namespace where polkit's agent helper checks that one
    // password (see ClientSetup). The environment is the caller's to set.
    Expected<QStringList> asProgramUnderTest(
        const QStringList& command, const std::string& password);
    // A file in the rig's own directory, which every user may enter.
    QString filePath(const QString& name) const { return path(name); }

private:
    std::string writeConfiguration(Sync sync);
    std::string writeRule(Rule rule);
    std::string startPolkit();
    std::string waitForName(const QString& name, const QProcess* owner);
    std::string launchClient(const ClientSetup& setup);
    std::string checkClientConfined();
    std::string writePasswordCheck(const std::string& password);
    std::string makeStateHome();
    QString openCopy(const QString& file, const QString& name);
    QString path(const QString& name) const { return dir_.filePath(name); }

    RealServicePaths paths_;
    QTemporaryDir dir_;
    QProcess daemon_;
    QProcess polkit_;
    std::vector<std::unique_ptr<PolkitAgent>> agents_;
    QProcess client_;
    int clientsStarted_ = 0;
    std::unique_ptr<ClockClient> clientApi_;
    std::string clientProblem_;
    QString clientShim_;  // the copy of the shim the client preloads
    QString address_;
    QString connectionName_;
    QDBusConnection bus_{QString()};
    std::int64_t* offset_ = nullptr;
};

}  // namespace velmora::test
