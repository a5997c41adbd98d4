/*
 * Runs systemd-timedated and polkitd on a private D-Bus bus, with a virtual clock kept as one
 * offset in a file that this process maps and whose path the service and the client receive. The
 * start writes the configuration and rules, then brings up the bus, polkitd and the time service
 * in that order. The client and any agents follow, since an agent is given the client's pid. Steps
 * that can fail return a text, where empty means success; what was already started stays up until
 * stop(), which the destructor also calls. Everything on disk lives in one temporary directory,
 * and commands and answers travel as text lines over pipes or a terminal.
 */
#include "tests/platform/real_service/real_time_service.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fcntl.h>

#include <ctime>
#include <utility>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

constexpr int kStartMs = 20'000;  // generous: only a hung program takes this long
constexpr int kAnswerMs = 300'000;  // a call may wait for a password prompt
const QString kTimedated = QStringLiteral("/lib/systemd/systemd-timedated");
const QString kPolkitd = QStringLiteral("/usr/lib/polkit-1/polkitd");
const QString kTimeService = QStringLiteral("org.freedesktop.timedate1");
const QString kPolkit = QStringLiteral("org.freedesktop.PolicyKit1");

// Every capability gone, for good: none inherited, none to regain.
const QStringList kNoCapabilities{
    "--inh-caps=-all", "--ambient-caps=-all", "--bounding-set=-all", "--no-new-privs"};

std::int64_t Nanos(clockid_t clock)
{
    timespec now{};
    syscall(SYS_clock_gettime, clock, &now);  // past the shim, if it is loaded here
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

const char* RuleText(Rule rule)
{
    switch (rule) {
    case Rule::Allow:
        return "polkit.Result.YES";
    case Rule::Deny:
        return "polkit.Result.NO";
    case Rule::AskEachTime:
        return "polkit.Result.AUTH_ADMIN";
    case Rule::AskKeep:
        return "polkit.Result.AUTH_ADMIN_KEEP";
    case Rule::Default:
        break;
    }
    // With no text for Default, writeRule() adds no deciding rule, and polkit falls back on what
    // the action itself declares.
    return nullptr;
}

bool WriteFile(const QString& name, const QByteArray& text, QFile::Permissions permissions)
{
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return false;
    // Setting the mode explicitly keeps the result independent of this process's umask, which
    // could otherwise shut out polkitd and the client, as both run as other users.
    return file.setPermissions(permissions);
}

constexpr QFile::Permissions kReadable
    = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
// This is 0755 against the 0644 above. It also serves for plain files that must be executable,
// such as the client's copy and the password check.
constexpr QFile::Permissions kOpenDirectory
    = kReadable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;

void Stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // SIGTERM comes first so the process can end in its own way; SIGKILL follows only after the
    // wait has run out. The last wait collects a killed process, and returns at once when the
    // first wait already succeeded.
    process.terminate();
    if (!process.waitForFinished(kStartMs))
        process.kill();
    process.waitForFinished(kStartMs);
}

// One "Name:\tvalue" line of /proc/PID/status.
QString StatusField(qint64 pid, const char* name)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    // A process that has gone gives an empty string here, just as a missing field does, so callers
    // have to treat empty as unknown and not as zero.
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QByteArray prefix = QByteArray(name) + ':';
    // Read whole: files in /proc have no size, so QFile::atEnd() holds at once.
    for (const QByteArray& line : status.readAll().split('\n')) {
        // simplified() turns the tabs between values into single spaces: "Uid:\t0\t0\t0\t0"
        // becomes "0 0 0 0", which lets callers pick a value with section(' ').
        if (line.startsWith(prefix))
            return QString::fromLatin1(line.mid(prefix.size())).simplified();
    }
    return {};
}

bool MapsFile(qint64 pid, const QString& file)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // The kernel lists resolved paths in maps, so a symlinked name has to be resolved before the
    // search. A file that does not exist resolves to an empty path, which any text contains; hence
    // the check for empty below.
    const QByteArray wanted = QFileInfo(file).canonicalFilePath().toUtf8();
    return !wanted.isEmpty() && maps.readAll().contains(wanted);
}

// Empty when the process has no capability in any set and the shim loaded.
std::string Confinement(qint64 pid, const QString& shim, const char* who)
{
    // Without capabilities even uid 0 cannot set the machine's clock, and without the shim the
    // process would not see the virtual one, so both are verified on the running process and not
    // assumed from its command line.
    const std::string name(who);
    for (const char* set : {"CapEff", "CapPrm", "CapBnd", "CapAmb", "CapInh"}) {
        const QString value = StatusField(pid, set);
        // The sets are hexadecimal masks: "0000000000000000" passes, while "00000000000000c0"
        // parses to 192 and fails. An unreadable value fails too, so a process that has already
        // ended is never reported as confined.
        if (value.isEmpty() || value.toULongLong(nullptr, 16) != 0)
            return name + " (pid " + std::to_string(pid) + ") holds capabilities: " + set + " "
                + value.toStdString();
    }
    if (!MapsFile(pid, shim))
        return name + " (pid " + std::to_string(pid) + ") runs without the clock shim";
    return {};
}

}  // namespace

std::int64_t ClockClient::nowUs()
{
    const ClientAnswer answer = ask("now");
    // A failed or missing answer yields 0, which is also the epoch; a test that must tell the two
    // apart should use ask() and look at ok.
    return answer.ok ? std::stoll(answer.value) : 0;
}

ClientAnswer ClockClient::ask(const std::string& command)
{
    // Commands and answers are matched by order alone, so an earlier send() needs its answer()
    // read before the next ask(), or this would return the older reply.
    send(command);
    return answer();
}

void ClockClient::send(const std::string& command)
{
    // Written through now: without an event loop QProcess would keep it
    // until this process is next asked for the program's output.
    process_.write(QByteArray::fromStdString(command + '\n'));
    process_.waitForBytesWritten(kStartMs);
}

ClientAnswer ClockClient::answer()
{
    for (;;) {
        // Notes that arrive ahead of the answer are dropped here. Each line gets the full wait
        // anew, so the limit bounds the silence between lines and not the whole call.
        const std::optional<std::string> line = nextLine(std::chrono::milliseconds(kAnswerMs));
        if (!line)
            return {false, "no answer", {}};
        if (!IsNote(*line))
            return AnswerOf(*line);
    }
}

std::optional<std::string> ClockClient::nextLine(std::chrono::milliseconds wait)
{
    const QDeadlineTimer deadline(wait);
    // Lines already buffered are returned without waiting. The deadline covers all the partial
    // reads together, so a line arriving in pieces does not extend the wait; running out of time
    // or the program's end gives nullopt.
    while (!process_.canReadLine()) {
        if (!process_.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return std::nullopt;
    }
    return QString::fromUtf8(process_.readLine()).chopped(1).toStdString();
}

ClientAnswer ClockClient::AnswerOf(const std::string& text)
{
    const QString line = QString::fromStdString(text);
    const QString words = line.section('\t', 0, 0);
    ClientAnswer answer;
    // The duration follows a tab and the value follows the first space. "ok 12\t3" gives ok, value
    // "12" and 3 ms; a value of several words stays whole, because section(' ', 1) takes
    // everything after the first space.
    answer.took = std::chrono::milliseconds(line.section('\t', 1).toLongLong());
    answer.ok = words.startsWith(QLatin1String("ok"));
    answer.value = words.section(' ', 1).toStdString();
    return answer;
}

PolkitAgent::~PolkitAgent()
{
    stop();
}

std::string PolkitAgent::start(const QString& program, const QString& busAddress, qint64 pid,
    std::chrono::milliseconds delay, AgentAnswer answer, const QString& log)
{
    const char* how = answer == AgentAnswer::Allow ? "allow"
        : answer == AgentAnswer::Cancel            ? "cancel"
                                                   : "cue";
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.setStandardErrorFile(log);
    process_.start(program,
        {"--address", busAddress, "--pid", QString::number(pid), "--delay-ms",
            QString::number(delay.count()), "--answer", QLatin1String(how)});
    // A timeout comes back as an empty string and so fails this comparison as well. Waiting for
    // the line means that callers go on only once the agent has reported itself ready.
    if (nextLine(std::chrono::milliseconds(kStartMs)).trimmed() != QLatin1String("ready"))
        return "the polkit agent did not start";
    // Only the unread text is cleared; the transcript keeps the line for the logs.
    output();  // "ready" is no answer
    return {};
}

void PolkitAgent::stop()
{
    Stop(process_);
}

void PolkitAgent::take()
{
    // Each chunk feeds three independent readers: the full transcript for logs(), the unread text
    // for output(), and the line splitter for nextLine(). A line fetched with nextLine() therefore
    // still shows up in the next output().
    const QString got = QString::fromUtf8(process_.readAllStandardOutput());
    transcript_ += got;
    unread_ += got;
    partial_ += got;
    // Chunks need not end at a line's end. From "one\ntw" the line "one" is queued and "tw" stays
    // in partial_ until a later chunk brings its newline.
    for (qsizetype end; (end = partial_.indexOf('\n')) >= 0;) {
        lines_.append(partial_.left(end));
        partial_.remove(0, end + 1);
    }
}

QString PolkitAgent::output()
{
    // A zero wait makes QProcess collect what already sits in the pipe, which without an event
    // loop it would not do by itself, and does not hold up the test.
    process_.waitForReadyRead(0);
    take();
    return std::exchange(unread_, QString());
}

QString PolkitAgent::nextLine(std::chrono::milliseconds wait)
{
    const QDeadlineTimer deadline(wait);
    for (take(); lines_.isEmpty(); take()) {
        // An empty return stands for a timeout or an ended agent, but an empty line from the agent
        // looks the same.
        if (!process_.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return {};
    }
    return lines_.takeFirst();
}

void PolkitAgent::cue(bool allow)
{
    process_.write(allow ? "allow\n" : "cancel\n");
    process_.waitForBytesWritten(kStartMs);
}

RealTimeService::RealTimeService(RealServicePaths paths)
    : paths_(std::move(paths))
    , connectionName_(QStringLiteral("real-time-service-%1").arg(reinterpret_cast<quintptr>(this)))
{
}

RealTimeService::~RealTimeService()
{
    stop();
}

std::string RealTimeService::whyUnavailable()
{
    // The checks run from cheap to costly, and the first that fails supplies the reason for the
    // skip.
    if (geteuid() != 0)
        return "needs root: the time service must run as uid 0 for polkit to answer it";
    for (const QString& program : {kTimedated, kPolkitd})
        if (!QFileInfo(program).isExecutable())
            return program.toStdString() + " is not installed (tools/install-deps installs it)";
    QProcess unshare;
    // The namespace is really tried out, because root in a container may be refused it. A missing
    // unshare program fails the same test, as the process then never finishes.
    unshare.start("unshare", {"--mount", "true"});
    if (!unshare.waitForFinished(kStartMs) || unshare.exitCode() != 0)
        return "cannot make a mount namespace for polkitd (unshare --mount failed)";
    return {};
}

std::int64_t RealTimeService::machineClockGapNs()
{
    // Both clocks advance together, so the gap moves only when the wall clock is set or adjusted:
    // 1000 s minus 400 s is 600 s, and five seconds later 1005 minus 405 is still 600. Comparing
    // the gap before and after a test thus reveals a change to the machine's clock however long
    // the test took.
    return Nanos(CLOCK_REALTIME) - Nanos(CLOCK_BOOTTIME);
}

std::string RealTimeService::start(Rule rule, Sync sync)
{
    if (!dir_.isValid())
        return "no temporary directory";
    // This has to precede the bus, which reads its configuration and service directory from here,
    // and it also creates the mapping that the offset methods use.
    if (std::string problem = writeConfiguration(sync); !problem.empty())
        return problem;
    if (std::string problem = writeRule(rule); !problem.empty())
        return problem;

    daemon_.setStandardErrorFile(path("dbus-daemon.log"));
    daemon_.start(
        "dbus-daemon", {"--config-file=" + path("system-bus.conf"), "--print-address", "--nofork"});
    // The daemon prints its address on standard output, so the first output both signals that it
    // is up and carries the address. With --nofork it stays this process's own child, which Stop()
    // can end.
    if (!daemon_.waitForReadyRead(kStartMs))
        return "dbus-daemon did not start";
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    bus_ = QDBusConnection::connectToBus(address_, connectionName_);
    if (!bus_.isConnected())
        return "cannot connect to the private bus: " + bus_.lastError().message().toStdString();

    if (std::string problem = startPolkit(); !problem.empty())
        return problem;
    return checkServiceConfined();
}

void RealTimeService::stop()
{
    // The order runs from users to providers: client and agents first, then the time service while
    // the bus can still name its pid, then polkitd, and the bus last. A second call finds nothing
    // running and no mapping, so calling stop() before the destructor does no harm.
    Stop(client_);
    for (const std::unique_ptr<PolkitAgent>& agent : agents_)
        agent->stop();
    if (bus_.isConnected()) {
        // The service is the bus's child; it ends with its connection, but
        // is asked to end first so that nothing of it outlives the test.
        const QDBusReply<uint> pid = bus_.interface()->servicePid(kTimeService);
        if (pid.isValid() && pid.value() > 0)
            ::kill(static_cast<pid_t>(pid.value()), SIGTERM);
    }
    // The handle is replaced first because Qt keeps a connection open while a QDBusConnection
    // still refers to it.
    bus_ = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(connectionName_);
    Stop(polkit_);
    Stop(daemon_);
    if (offset_) {
        munmap(offset_, sizeof *offset_);
        offset_ = nullptr;
    }
}

std::string RealTimeService::writeConfiguration(Sync sync)
{
    QFile::setPermissions(dir_.path(), kOpenDirectory);  // the client runs as another user
    for (const char* sub : {"services", "rules", "no-rules"}) {
        if (!QDir(dir_.path()).mkpath(sub) || !QFile::setPermissions(path(sub), kOpenDirectory))
            return std::string("cannot make ") + sub;
    }

    // The virtual clock starts at this machine's time.
    if (!WriteFile(path("virtual-clock"), QByteArray(sizeof(std::int64_t), '\0'), kReadable))
        return "cannot write the virtual clock";
    const int fd = ::open(qPrintable(path("virtual-clock")), O_RDWR | O_CLOEXEC);
    // MAP_SHARED makes a store here visible to other processes that map the same file. The mapping
    // outlives the descriptor closed below. If open() failed, fd is -1 and mmap() fails in turn,
    // so the one check covers both.
    void* cell = mmap(nullptr, sizeof(std::int64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (cell == MAP_FAILED)
        return "cannot map the virtual clock";
    offset_ = static_cast<std::int64_t*>(cell);

    // A system bus of its own, on which the bus itself starts the time
    // service, as on a desktop; no setuid helper, so it starts it directly.
    const QString busConfig = QStringLiteral(
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>system</type>\n"
        "  <listen>unix:path=%1</listen>\n"
        "  <auth>EXTERNAL</auth>\n"
        "  <servicedir>%2</servicedir>\n"
        "  <policy context=\"default\">\n"
        "    <allow user=\"*\"/>\n"
        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n"
        "    <allow own=\"*\"/>\n"
        "  </policy>\n"
        "</busconfig>\n")
                                  .arg(path("system_bus_socket"), path("services"));
    if (!WriteFile(path("system-bus.conf"), busConfig.toUtf8(), kReadable))
        return "cannot write the bus configuration";

    // The service's environment: the private bus, the virtual clock and,
    // unless the machine's list is wanted, no network time services.
    QString environment = QStringLiteral(
        "LD_PRELOAD=%1 VELMORA_VIRTUAL_CLOCK=%2 VELMORA_VIRTUAL_LANDINGS=%3 "
        "DBUS_SYSTEM_BUS_ADDRESS=unix:path=%4 SYSTEMD_LOG_LEVEL=debug SYSTEMD_LOG_TARGET=console")
                              .arg(QFileInfo(paths_.shim).canonicalFilePath(),
                                  path("virtual-clock"), path("landings"),
                                  path("system_bus_socket"));
    if (sync == Sync::NoSyncService)
        environment += QStringLiteral(" SYSTEMD_TIMEDATED_NTP_SERVICES=");
    // Each program in the chain replaces itself with the next, so the pid the bus knows ends up
    // being timedated's own. Capabilities go first, and env sets LD_PRELOAD last, so setpriv and
    // the shell run without the shim. The log is appended to, since the bus may start the service
    // more than once in a test.
    const QString serviceFile
        = QStringLiteral(
            "[D-BUS Service]\n"
            "Name=org.freedesktop.timedate1\n"
            "Exec=/usr/bin/setpriv %1 /bin/sh -c \"exec /usr/bin/env %2 %3 >>%4 2>&1\"\n")
              .arg(kNoCapabilities.join(' '), environment, kTimedated, path("timedated.log"));
    if (!WriteFile(
            path("services/org.freedesktop.timedate1.service"), serviceFile.toUtf8(), kReadable))
        return "cannot write the service file";
    return {};
}

std::string RealTimeService::writeRule(Rule rule)
{
    // polkit.log lines land in polkitd's log, to see what it was asked.
    QString text = QStringLiteral(
        "polkit.addRule(function (action, subject) {\n"
        "    if (action.id.indexOf(\"org.freedesktop.timedate1.\") == 0)\n"
        "        polkit.log(\"asked \" + action.id + \" for \" + subject.user);\n"
        "});\n"
        // With the machine's own rules hidden, root is the one administrator.
        "polkit.addAdminRule(function (action, subject) { return [\"unix-user:0\"]; });\n");
    // The logging rule returns nothing, so polkit goes on to this one. It decides set-time and
    // set-ntp only: a set-timezone request is logged but left to polkit's default, whatever rule
    // the test chose.
    if (const char* result = RuleText(rule))
        text += QStringLiteral("polkit.addRule(function (action, subject) {\n"
                               "    if (action.id == \"org.freedesktop.timedate1.set-time\" ||\n"
                               "        action.id == \"org.freedesktop.timedate1.set-ntp\")\n"
                               "        return %1;\n"
                               "});\n")
                    .arg(QLatin1String(result));
    if (!WriteFile(path("rules/50-test.rules"), text.toUtf8(), kReadable))
        return "cannot write the polkit rules";
    return {};
}

std::string RealTimeService::startPolkit()
{
    // The machine's rules are hidden behind the rig's in a mount namespace
    // that ends with polkitd. polkitd switches to its own user by itself,
    // for which it keeps just the two capabilities that takes. It runs with
    // its debug output, which is where it says what it decided for whom,
    // and where the rules' polkit.log lines go.
    const QString script = QStringLiteral(
        "mount --bind \"$1\" /etc/polkit-1/rules.d && "
        "mount --bind \"$2\" /usr/share/polkit-1/rules.d && "
        "exec setpriv --inh-caps=-all --ambient-caps=-all --bounding-set=-all,+setuid,+setgid "
        "\"$3\"");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + path("system_bus_socket"));
    polkit_.setProcessEnvironment(environment);
    polkit_.setProcessChannelMode(QProcess::MergedChannels);
    polkit_.setStandardOutputFile(path("polkitd.log"), QIODevice::Append);
    // The word "sh" fills $0, so that the two rule directories and polkitd become $1 to $3.
    // Private propagation keeps the bind mounts from spreading to the machine's own mount tree. As
    // every step ends in an exec, polkit_ comes to hold polkitd itself, and Stop() signals the
    // right process.
    polkit_.start("unshare",
        {"--mount", "--propagation", "private", "--", "/bin/sh", "-c", script, "sh", path("rules"),
            path("no-rules"), kPolkitd});
    if (!polkit_.waitForStarted(kStartMs))
        return "polkitd did not start";
    // A successful start only means that unshare was launched; polkitd can be asked once it owns
    // its name on the bus.
    return waitForName(kPolkit, &polkit_);
}

std::string RealTimeService::setRule(Rule rule)
{
    // The old polkitd must be gone first, as waitForName() would otherwise find the name still
    // held and return before the new one is ready. Restarting also drops any authorization the old
    // one kept in memory, so AskKeep starts afresh.
    Stop(polkit_);
    if (std::string problem = writeRule(rule); !problem.empty())
        return problem;
    return startPolkit();
}

std::string RealTimeService::waitForName(const QString& name, const QProcess* owner)
{
    // The counter adds up the sleeps alone, so giving up takes about a thousand rounds, 20 s plus
    // the time of the bus calls. A null owner leaves this limit as the only way to fail.
    for (int waited = 0; !bus_.interface()->isServiceRegistered(name); waited += 20) {
        if (waited > kStartMs || (owner && owner->state() == QProcess::NotRunning))
            return name.toStdString() + " did not appear on the bus\n" + logs().toStdString();
        QThread::msleep(20);
    }
    return {};
}

std::string RealTimeService::checkServiceConfined()
{
    // Reading a property starts the service if the bus has none running.
    const QDBusMessage reply
        = bus_.call(QDBusMessage::createMethodCall(kTimeService, "/org/freedesktop/timedate1",
                        "org.freedesktop.DBus.Properties", "Get")
            << kTimeService << QStringLiteral("Timezone"));
    if (reply.type() == QDBusMessage::ErrorMessage)
        return "the time service did not start: " + reply.errorMessage().toStdString() + "\n"
            + logs().toStdString();
    // Asked after the call above, since before it the service may not have been running and would
    // have had no pid.
    const QDBusReply<uint> pid = bus_.interface()->servicePid(kTimeService);
    if (!pid.isValid())
        return "the bus does not know the time service's process";
    // Uid holds the real, effective, saved and file system ids; the first, the real one, is
    // compared.
    if (StatusField(pid.value(), "Uid").section(' ', 0, 0) != QLatin1String("0"))
        return "the time service does not run as root, so polkit would not answer it";
    return Confinement(pid.value(), paths_.shim, "the time service");
}

ClockClient& RealTimeService::client()
{
    // A problem in this implicit start is not returned but kept in clientProblem_. The object
    // exists even then, because startClient() creates it before launching.
    if (!clientApi_)
        startClient({});
    return *clientApi_;
}

std::string RealTimeService::startClient(const ClientSetup& setup)
{
    // This destroys the previous ClockClient, so references from an earlier client() no longer
    // hold. All clients share the one QProcess, which cannot start while it is running: end the
    // old client with killClient() first.
    clientApi_ = std::make_unique<ClockClient>(client_);
    clientProblem_ = launchClient(setup);
    return clientProblem_;
}

std::string RealTimeService::launchClient(const ClientSetup& setup)
{
    // The client runs as nobody, who may not see into the build tree (a
    // checkout in a private directory): it runs copies from the rig's own
    // open directory.
    clientShim_ = openCopy(paths_.shim, "client-shim.so");
    const QString program = openCopy(paths_.client, "client");
    // The environment starts empty and is not inherited, so the time zone, display or bus of
    // whoever runs the tests cannot affect the client.
    QProcessEnvironment environment;
    environment.insert("PATH", "/usr/bin:/bin");
    environment.insert("TZ", "UTC");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + path("system_bus_socket"));
    environment.insert("LD_PRELOAD", clientShim_);
    environment.insert("VELMORA_VIRTUAL_CLOCK", path("virtual-clock"));
    client_.setProcessEnvironment(environment);
    client_.setProcessChannelMode(QProcess::SeparateChannels);
    // The first client starts the log afresh and later ones append, so a failure after a restart
    // still shows what the earlier client wrote.
    client_.setStandardErrorFile(
        path("client.log"), clientsStarted_++ == 0 ? QIODevice::Truncate : QIODevice::Append);

    QStringList clientArguments;
    if (setup.noAsk)
        clientArguments << "--no-ask";
    if (setup.keepsRecord) {
        if (std::string problem = makeStateHome(); !problem.empty())
            return problem;
        clientArguments << "--state" << path("state");
    }
    if (setup.terminal) {
        setup.terminal->attach(client_);
        clientArguments << "--commands-fd" << QString::number(PseudoTerminal::kCommandFd);
    }
    const Expected<QStringList> command
        = asProgramUnderTest(QStringList{program} + clientArguments, setup.password);
    if (!command.ok())
        return command.message();
    client_.start(command.value().first(), command.value().mid(1));
    return checkClientConfined();
}

Expected<QStringList> RealTimeService::asProgramUnderTest(
    const QStringList& command, const std::string& password)
{
    const QStringList asNobody{"--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    // Without a password the result is simply setpriv, its options, then the client's command, for
    // example "setpriv --reuid=nobody ... --no-new-privs client --no-ask". Only the password case
    // needs a mount namespace.
    if (password.empty())
        return QStringList{"setpriv"} + asNobody + kNoCapabilities + command;
    if (std::string problem = writePasswordCheck(password); !problem.empty())
        return Expected<QStringList>::failure(problem);
    QStringList capabilities = kNoCapabilities;
    // Under no-new-privs the kernel ignores setuid bits, so a setuid helper checking the password
    // could not become root. The emptied bounding set stays, so such a helper gains uid 0 but no
    // capabilities.
    capabilities.removeAll("--no-new-privs");
    // /run/dbus is there wherever D-Bus is installed; where it is not,
    // a /run of the namespace's own takes it.
    const QString script = QStringLiteral(
        "mount --bind \"$1\" /etc/pam.d && "
        "{ [ -d /run/dbus ] || { mount -t tmpfs tmpfs /run && mkdir /run/dbus; }; } && "
        "mount --bind \"$2\" /run/dbus && shift 2 && exec setpriv \"$@\"");
    // $1 is the PAM directory and $2 the rig's own directory, whose system_bus_socket thereby
    // appears at the usual /run/dbus path. That reaches programs that do not take the bus address
    // from the environment. After "shift 2" the rest is setpriv's command line, and it drops root
    // only once the mounts are done.
    return QStringList{"unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
               script, "sh", path("pam.d"), dir_.path()}
    + asNobody + capabilities + command;
}

// PAM's polkit-1 service for the client's mount namespace: the password,
// which pam_exec hands to the check on its standard input (with a NUL
// after it), is the one password, for any user; accounts are all valid.
std::string RealTimeService::writePasswordCheck(const std::string& password)
{
    // The exit status of the test is the script's, and so pam_exec's verdict. tr removes the NUL
    // before the comparison. The password stands between single quotes, so it must not contain one
    // itself.
    const QByteArray check = "#!/bin/sh\n[ \"$(/usr/bin/tr -d '\\000')\" = '"
        + QByteArray::fromStdString(password) + "' ]\n";
    if (!WriteFile(path("check-password"), check, kOpenDirectory))
        return "cannot write the password check";
    const QByteArray service = "auth required pam_exec.so expose_authtok quiet "
        + path("check-password").toUtf8() + "\naccount required pam_permit.so\n";
    if (!QDir(dir_.path()).mkpath("pam.d") || !QFile::setPermissions(path("pam.d"), kOpenDirectory)
        || !WriteFile(path("pam.d/polkit-1"), service, kReadable))
        return "cannot write the PAM service";
    return {};
}

std::string RealTimeService::checkClientConfined()
{
    // Reading "ready" here also takes it off the stream, so it cannot be mistaken for the first
    // command's answer.
    if (!client_.waitForReadyRead(kStartMs) || client_.readLine().trimmed() != "ready")
        return "the program under test did not start\n" + logs().toStdString();
    const qint64 pid = client_.processId();
    // An unreadable Uid passes this test, but Confinement() then rejects the process because its
    // capability fields are empty too.
    if (StatusField(pid, "Uid").section(' ', 0, 0) == QLatin1String("0"))
        return "the program under test runs as root, which the service authorizes unasked";
    // The client loads its own copy of the shim, so the copy's path is looked for in its maps and
    // not paths_.shim.
    return Confinement(pid, clientShim_, "the program under test");
}

// A copy of `file` in the rig's directory that any user may read and run;
// the copy's path, empty when it cannot be made (the client then fails to
// start, and says so).
QString RealTimeService::openCopy(const QString& file, const QString& name)
{
    const QString copy = path(name);
    // QFile::copy() refuses to overwrite, so without this a second client in the same test could
    // not be started.
    QFile::remove(copy);
    if (!QFile::copy(file, copy) || !QFile::setPermissions(copy, kOpenDirectory))
        return {};
    return QFileInfo(copy).canonicalFilePath();
}

// The state directory's base for the clients, which run as nobody: theirs
// alone, as a home is.
std::string RealTimeService::makeStateHome()
{
    const passwd* nobody = getpwnam("nobody");
    if (!nobody)
        return "there is no user nobody";
    const QString home = path("state");
    // mkpath() also succeeds when the directory is there already, so a client started later finds
    // the record an earlier one left.
    if (!QDir(dir_.path()).mkpath("state") || ::chown(qPrintable(home), nobody->pw_uid, 0) != 0
        || ::chmod(qPrintable(home), 0700) != 0)
        return "cannot make the clients' state directory";
    return {};
}

void RealTimeService::killClient()
{
    if (client_.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(client_.processId()), SIGKILL);
    // SIGKILL gives the client no chance to tidy up, unlike Stop(). The wait lets QProcess notice
    // the end, without which a following startClient() would find it still running.
    client_.waitForFinished(kStartMs);
}

std::string RealTimeService::startAgent(std::chrono::milliseconds delay, bool allow)
{
    if (!addAgent(delay, allow ? AgentAnswer::Allow : AgentAnswer::Cancel))
        return "the polkit agent did not start\n" + logs().toStdString();
    return {};
}

PolkitAgent* RealTimeService::addAgent(std::chrono::milliseconds delay, AgentAnswer answer)
{
    // The agent stays in the list even if its start fails, so stop() and logs() still cover it.
    // Holding it by unique_ptr keeps returned pointers valid as the vector grows.
    agents_.push_back(std::make_unique<PolkitAgent>());
    PolkitAgent& agent = *agents_.back();
    const QString log = agents_.size() == 1 ? QStringLiteral("agent.log")
                                            : QStringLiteral("agent-%1.log").arg(agents_.size());
    // The agent is given the pid of the client running at this moment, so the client has to be
    // started first.
    if (!agent.start(paths_.agent, address_, client_.processId(), delay, answer, path(log)).empty())
        return nullptr;
    return &agent;
}

QString RealTimeService::agentOutput()
{
    // This reads the first agent only; later ones are read through the pointer addAgent()
    // returned.
    return agents_.empty() ? QString() : agents_.front()->output();
}

qint64 RealTimeService::servicePid()
{
    const QDBusReply<uint> pid = bus_.interface()->servicePid(kTimeService);
    return pid.isValid() ? pid.value() : 0;
}

std::int64_t RealTimeService::virtualOffsetNs() const
{
    // The mapping exists only between a successful start() and stop(), so the offset methods may
    // be called only in that span. The atomic access pairs with the release store below and keeps
    // a reader from seeing half a value.
    return __atomic_load_n(offset_, __ATOMIC_ACQUIRE);
}

void RealTimeService::setVirtualOffsetNs(std::int64_t offset)
{
    __atomic_store_n(offset_, offset, __ATOMIC_RELEASE);
}

std::int64_t RealTimeService::virtualNowUs() const
{
    // The sum is formed in nanoseconds and then cut to microseconds: a real time of 2,000,000,000
    // ns with an offset of -500,000,000 ns gives 1,500,000 us.
    return (Nanos(CLOCK_REALTIME) + virtualOffsetNs()) / 1000;
}

std::vector<Landing> RealTimeService::landings() const
{
    std::vector<Landing> landed;
    QFile file(path("landings"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return landed;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        // The piece after the last newline is empty and is left out by this test, as is any line
        // without exactly two words. A file that is not there yields an empty list.
        if (words.size() == 2)
            landed.push_back({words[0].toLongLong(), words[1].toLongLong()});
    }
    return landed;
}

QString RealTimeService::logs() const
{
    QString all;
    QStringList names{"timedated.log", "polkitd.log"};
    names += QDir(dir_.path()).entryList({"agent*.log"}, QDir::Files, QDir::Name);
    names += QStringList{"client.log", "dbus-daemon.log"};
    for (const QString& name : names) {
        QFile file(path(name));
        // Files that were never created are passed over, so this also works when start() failed
        // halfway.
        if (file.open(QIODevice::ReadOnly | QIODevice::Text))
            all += QStringLiteral("--- %1\n%2").arg(name, QString::fromUtf8(file.readAll()));
    }
    // The transcript is used and not output(), so collecting logs does not use up text a test has
    // yet to read.
    for (std::size_t i = 0; i < agents_.size(); ++i)
        all += QStringLiteral("--- agent %1 said\n%2").arg(i + 1).arg(agents_[i]->transcript());
    return all;
}

}  // namespace velmora::test
