#include "platform/text_agent.h"

#include "platform/process_start_time.h"

#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

namespace velmora {
namespace {

// How long an agent that has said something on its way out may take to
// end, and one that was asked to end may take to do so.
constexpr int kEndingMs = 2'000;

// Waits until every writing end of the pipe is closed, at most `wait`;
// whether it was.
bool WaitForClose(int readEnd, std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{readEnd, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready > 0) {
            char byte;
            // Nothing is ever written; data would be some other program's.
            if (::read(readEnd, &byte, 1) == 0)
                return true;
            continue;
        }
        if (ready == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

// The last line that is not empty.
std::string LastLine(const QByteArray& text)
{
    const QList<QByteArray> lines = text.trimmed().split('\n');
    return lines.isEmpty() ? std::string() : lines.last().trimmed().toStdString();
}

std::string Seconds(std::chrono::milliseconds wait)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(wait.count()) / 1000.0);
    return text;
}

}  // namespace

TextAgent::TextAgent(Options options)
{
    if (::getuid() == 0) {
        state_ = State::NotNeeded;
        why_ = "Run as root, Velmora is asked for no password.";
        return;
    }
    if (!::isatty(STDIN_FILENO)) {
        state_ = State::NoTerminal;
        why_ = "Standard input is not a terminal, so no password can be typed here.";
        return;
    }
    const QString program = QStandardPaths::findExecutable(options.program);
    if (program.isEmpty()) {
        state_ = State::NotInstalled;
        why_ = "polkit's text agent (pkttyagent) is not installed, so no password can be typed "
               "here.";
        return;
    }
    QFile cgroups(QStringLiteral("/proc/self/cgroup"));
    const bool inSession = cgroups.open(QIODevice::ReadOnly) && InLoginSession(cgroups.readAll());
    registrationWait_ = options.registrationWait;
    start(program, inSession);
}

TextAgent::~TextAgent()
{
    stop();
}

// pkttyagent closes the notify descriptor once polkit has taken it, and
// ends (which closes it too) after saying on its standard error why not.
void TextAgent::start(const QString& program, bool fallback)
{
    int notify[2];
    if (::pipe2(notify, O_CLOEXEC) != 0)
        return fail(std::string("polkit's text agent cannot be started: ") + std::strerror(errno));

    agent_ = std::make_unique<QProcess>();
    agent_->setProgram(program);
    QStringList arguments{QStringLiteral("--process"),
        QStringLiteral("%1,%2").arg(::getpid()).arg(ProcessStartTime()),
        QStringLiteral("--notify-fd"), QString::number(notify[1])};
    if (fallback)
        arguments << QStringLiteral("--fallback");
    agent_->setArguments(arguments);
    // It talks to the user on the controlling terminal itself; its standard
    // error says why it could not start.
    agent_->setStandardInputFile(QProcess::nullDevice());
    agent_->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    const pid_t parent = ::getpid();
    const int notifyEnd = notify[1];
    agent_->setChildProcessModifier([notifyEnd, parent] {
        ::fcntl(notifyEnd, F_SETFD, 0);
        // An agent must not outlive the process it answers for, even one
        // that is killed outright.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
    });
    agent_->start();
    ::close(notify[1]);
    notify_ = notify[0];
    registeredBy_ = std::chrono::steady_clock::now() + registrationWait_;
}

void TextAgent::settle()
{
    if (notify_ < 0)
        return;
    const int notify = std::exchange(notify_, -1);
    if (!agent_->waitForStarted()) {
        ::close(notify);
        const std::string error = agent_->errorString().toStdString();
        agent_.reset();
        return fail("polkit's text agent did not start: " + error);
    }
    const bool closed = WaitForClose(notify,
        std::max(std::chrono::milliseconds(0),
            std::chrono::duration_cast<std::chrono::milliseconds>(
                registeredBy_ - std::chrono::steady_clock::now())));
    ::close(notify);
    if (!closed) {
        stop();
        return fail(
            "polkit's text agent did not register within " + Seconds(registrationWait_) + ".");
    }

    // A registered agent has said nothing yet; one that failed has.
    agent_->setReadChannel(QProcess::StandardError);
    agent_->waitForReadyRead(0);
    const QByteArray said = agent_->readAllStandardError();
    if (!said.isEmpty() && agent_->waitForFinished(kEndingMs)) {
        const std::string line = LastLine(said + agent_->readAllStandardError());
        agent_.reset();
        return fail("polkit's text agent did not start: " + line);
    }
    if (agent_->state() == QProcess::NotRunning) {
        agent_.reset();
        return fail("polkit's text agent ended at once.");
    }
    if (!said.isEmpty())
        std::fputs(said.constData(), stderr);
    // What it says later (a failed helper, say) goes to the terminal.
    QProcess* agent = agent_.get();
    QObject::connect(agent, &QProcess::readyReadStandardError, agent,
        [agent] { std::fputs(agent->readAllStandardError().constData(), stderr); });
    state_ = State::Registered;
}

void TextAgent::fail(std::string why)
{
    state_ = State::Failed;
    why_ = std::move(why);
}

// SIGTERM lets it put the terminal's echo back; SIGCONT wakes one that was
// stopped (by job control) so that it can.
void TextAgent::stop()
{
    if (notify_ >= 0)
        ::close(std::exchange(notify_, -1));
    if (!agent_)
        return;
    if (agent_->state() != QProcess::NotRunning) {
        agent_->terminate();
        ::kill(static_cast<pid_t>(agent_->processId()), SIGCONT);
        if (!agent_->waitForFinished(kEndingMs)) {
            agent_->kill();
            agent_->waitForFinished(kEndingMs);
        }
    }
    agent_.reset();
}

bool InLoginSession(const QByteArray& cgroups, const QString& usersDir)
{
    // systemd's own hierarchy: the named one beside cgroup v1's
    // controllers, or else the unified one.
    QByteArray path;
    for (const QByteArray& line : cgroups.split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() < 3)
            continue;
        if (fields[1] == "name=systemd") {
            path = fields[2];
            break;
        }
        if (fields[0] == "0" && fields[1].isEmpty())
            path = fields[2];
    }
    // The slices first, then the unit.
    QByteArray slice;
    QByteArray unit;
    for (const QByteArray& name : path.split('/')) {
        if (name.isEmpty())
            continue;
        if (!name.endsWith(".slice")) {
            unit = name;
            break;
        }
        slice = name;
    }
    if (unit.startsWith("session-") && unit.endsWith(".scope"))
        return true;
    if (!slice.startsWith("user-"))
        return false;
    bool isUid = false;
    const uint uid = slice.mid(5, slice.size() - 5 - 6).toUInt(&isUid);
    QFile user(usersDir + QLatin1Char('/') + QString::number(uid));
    if (!isUid || !user.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : user.readAll().split('\n'))
        if (line.startsWith("DISPLAY=") && line.size() > 8)
            return true;
    return false;
}

}  // namespace velmora
