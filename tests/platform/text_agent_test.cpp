// TextAgent with stand-ins for polkit's pkttyagent: one that registers (it
// closes the notify descriptor), one that refuses as pkttyagent does (a
// line on standard error, then it ends), one that never answers. The
// program that makes the agent runs as an ordinary user on a terminal of
// its own (root is asked for no password, so it would start nothing). The
// real pkttyagent against the real polkit is tested in real_service/.

#include "platform/text_agent.h"
#include "tests/support/capabilities.h"
#include "tests/support/case_name.h"
#include "tests/support/pseudo_terminal.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace velmora {
namespace {

using test::PrintTo;

constexpr int kStartMs = 20'000;  // generous: only a hung program takes this long

const char* const kRegisters = "eval \"exec $4>&-\"\nexec sleep 600\n";
const char* const kRefuses
    = "echo 'Error registering authentication agent: GDBus.Error:org.freedesktop.PolicyKit1."
      "Error.Failed: An authentication agent already exists for the given subject "
      "(polkit-error-quark, 0)' >&2\nexit 1\n";
const char* const kNeverRegisters = "exec sleep 600\n";

constexpr QFile::Permissions kOpen = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
    | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// One field of /proc/PID/stat, counted from 1 as proc(5) does.
QByteArray StatField(qint64 pid, int field)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2).split(' ').value(field - 3);
}

// Ended, and reaped or waiting to be.
bool Gone(qint64 pid)
{
    const QByteArray state = StatField(pid, 3);
    return state.isEmpty() || state == "Z" || state == "X";
}

bool GoesWithin(qint64 pid, int ms)
{
    for (int waited = 0; waited < ms; waited += 20) {
        if (Gone(pid))
            return true;
        QThread::msleep(20);
    }
    return Gone(pid);
}

class TextAgentTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = test::CannotStartAsNobody(); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(
            QFile::setPermissions(dir_.path(), kOpen | QFile::WriteGroup | QFile::WriteOther));
        // The program runs as nobody, who may not see into the build tree.
        ASSERT_TRUE(QFile::copy(TEXT_AGENT_PROBE, path("probe")));
        ASSERT_TRUE(QFile::setPermissions(path("probe"), kOpen));
        ASSERT_TRUE(terminal_.ok());
    }

    void TearDown() override
    {
        if (probe_.state() != QProcess::NotRunning) {
            probe_.kill();
            probe_.waitForFinished(kStartMs);
        }
        if (const qint64 agent = agentPid(); agent > 0 && !Gone(agent))
            ::kill(static_cast<pid_t>(agent), SIGKILL);
    }

    QString path(const QString& name) const { return dir_.filePath(name); }

    // A stand-in for pkttyagent that notes its pid and arguments first.
    QString standIn(const char* body)
    {
        const QString program = path("pkttyagent");
        QFile file(program);
        const QByteArray text = "#!/bin/sh\nprintf '%s\\n' \"$$\" \"$@\" > "
            + path("agent.args").toUtf8() + "\n" + body;
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
        file.close();
        EXPECT_TRUE(QFile::setPermissions(program, kOpen));
        return program;
    }

    // Starts the program as nobody, on the test's terminal or without one,
    // and returns its first line: the state and why. Behind a shell, the
    // shell leads the terminal's session (as it does for a user), so that
    // the program's end does not hang the terminal up.
    std::string start(
        const QString& program, bool onTerminal, int waitMs = 10'000, bool behindShell = false)
    {
        QStringList arguments{"--reuid=nobody", "--regid=nogroup", "--clear-groups",
            "--inh-caps=-all", "--bounding-set=-all", "--"};
        if (behindShell)
            arguments << "/bin/sh"
                      << "-c"
                      << "\"$0\" \"$@\"; exec sleep 600";
        arguments << path("probe") << "--program" << program << "--wait-ms"
                  << QString::number(waitMs);
        if (onTerminal) {
            terminal_.attach(probe_);
            arguments << "--commands-fd" << QString::number(test::PseudoTerminal::kCommandFd);
        }
        probe_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe_.start("setpriv", arguments);
        if (!probe_.waitForStarted(kStartMs))
            return "the program did not start";
        terminal_.releaseSlave();
        return line();
    }

    std::string line()
    {
        while (!probe_.canReadLine())
            if (!probe_.waitForReadyRead(kStartMs))
                return "no answer";
        QByteArray read = probe_.readLine();
        read.chop(1);  // the newline
        return read.toStdString();
    }

    // Ends the program's command input: it lets its agent go and says so.
    std::string finish()
    {
        probe_.closeWriteChannel();
        const std::string last = line();
        probe_.waitForFinished(kStartMs);
        return last;
    }

    // What the stand-in was started with, one argument a line; its pid first.
    QStringList agentArgs() const
    {
        QFile file(path("agent.args"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    qint64 agentPid() const { return agentArgs().value(0).toLongLong(); }

    QTemporaryDir dir_;
    test::PseudoTerminal terminal_;
    QProcess probe_;
};

// The agent is registered for this very process (pid and start time, as
// polkit names a process), as a fallback where the process is in a login
// session, and told where to say it has registered; it is stopped when the
// object goes.
TEST_F(TextAgentTest, StartsTheAgentForThisProcessAndStopsItWhenItGoes)
{
    EXPECT_EQ(start(standIn(kRegisters), true), "Registered\t");
    const qint64 probe = probe_.processId();
    QFile cgroups(QStringLiteral("/proc/%1/cgroup").arg(probe));
    ASSERT_TRUE(cgroups.open(QIODevice::ReadOnly));
    const QStringList args = agentArgs();
    QStringList expected{QString::number(agentPid()), "--process",
        QStringLiteral("%1,%2").arg(probe).arg(StatField(probe, 22)), "--notify-fd", args.value(4)};
    if (InLoginSession(cgroups.readAll()))
        expected << "--fallback";
    EXPECT_EQ(args, expected);
    EXPECT_GT(args.value(4).toInt(), 2) << "the notify descriptor";
    EXPECT_FALSE(Gone(agentPid())) << "the agent ended while the object lives";
    EXPECT_EQ(finish(), "stopped");
    EXPECT_TRUE(GoesWithin(agentPid(), kStartMs)) << "the agent outlived its object";
}

// Killed outright, the program cannot stop its agent: the agent goes by
// itself rather than stay on the terminal, where the shell lives on.
TEST_F(TextAgentTest, TheAgentGoesWhenTheProgramIsKilled)
{
    ASSERT_EQ(start(standIn(kRegisters), true, 10'000, true), "Registered\t");
    const qint64 program = agentArgs().value(2).section(',', 0, 0).toLongLong();
    ASSERT_GT(program, 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(program), SIGKILL), 0);
    EXPECT_TRUE(GoesWithin(program, kStartMs));
    EXPECT_TRUE(GoesWithin(agentPid(), kStartMs)) << "the agent outlived the program";
}

struct SessionCase {
    const char* name;
    const char* cgroups;  // /proc/PID/cgroup
    const char* user1000;  // logind's /run/systemd/users/1000; none: no such file
    bool inSession;
};

// clang-format off
const SessionCase kSessions[] = {
    {"SessionScope", "0::/user.slice/user-1000.slice/session-3.scope\n", nullptr, true},
    {"SessionScopeInTheNamedHierarchy",
        "12:name=systemd:/user.slice/user-1000.slice/session-c2.scope\n4:memory:/\n0::/\n", nullptr, true},
    {"TheNamedHierarchyDecides",
        "1:name=systemd:/system.slice/cron.service\n0::/user.slice/user-1000.slice/session-3.scope\n",
        "DISPLAY=3\n", false},
    {"AppOfAUserWithADesktop",
        "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-terminal.scope\n",
        "NAME=ada\nDISPLAY=2\n", true},
    {"AppOfAUserWithoutADesktop",
        "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-terminal.scope\n",
        "NAME=ada\nSESSIONS=5\n", false},
    {"AppOfAUserLogindDoesNotKnow",
        "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-terminal.scope\n", nullptr, false},
    {"SystemService", "0::/system.slice/ci-runner.service\n", "DISPLAY=2\n", false},
    {"Container", "0::/\n", "DISPLAY=2\n", false},
    {"NoSystemdHierarchy", "4:memory:/x\n", "DISPLAY=2\n", false},
};
// clang-format on

class LoginSession : public testing::TestWithParam<SessionCase> { };

// What polkit takes for the process's session decides whether the agent is
// a fallback: outside one, polkit would never turn to a fallback agent.
TEST_P(LoginSession, IsFoundAsPolkitFindsIt)
{
    QTemporaryDir users;
    ASSERT_TRUE(users.isValid());
    if (GetParam().user1000) {
        QFile file(users.filePath("1000"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(GetParam().user1000);
    }
    EXPECT_EQ(InLoginSession(GetParam().cgroups, users.path()), GetParam().inSession);
}

INSTANTIATE_TEST_SUITE_P(TextAgent, LoginSession, testing::ValuesIn(kSessions),
    [](const auto& info) { return std::string(info.param.name); });

struct NoAgent {
    const char* name;
    const char* body;  // the stand-in's; none: no such program
    bool onTerminal;
    int waitMs;
    const char* state;
    const char* says;  // part of why
    bool started;  // whether the stand-in ran at all
};

// clang-format off
const NoAgent kNoAgents[] = {
    {"NoTerminal", kRegisters, false, 10'000, "NoTerminal", "not a terminal", false},
    {"NotInstalled", nullptr, true, 10'000, "NotInstalled", "pkttyagent", false},
    {"AgentRefuses", kRefuses, true, 10'000, "Failed", "already exists for the given subject", true},
    {"AgentNeverRegisters", kNeverRegisters, true, 300, "Failed", "did not register within 0.3 s", true},
};
// clang-format on

class TextAgentWithout : public TextAgentTest, public testing::WithParamInterface<NoAgent> { };

// Each reason in one line; nothing is left running, and the program goes
// on without an agent.
TEST_P(TextAgentWithout, SaysWhyInOneLineAndLeavesNothingRunning)
{
    const NoAgent& c = GetParam();
    const QString program = c.body ? standIn(c.body) : path("no-such-pkttyagent");
    const std::string said = start(program, c.onTerminal, c.waitMs);
    const std::string state = said.substr(0, said.find('\t'));
    const std::string why = said.substr(said.find('\t') + 1);
    EXPECT_EQ(state, c.state) << said;
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos);
    EXPECT_EQ(agentArgs().isEmpty(), !c.started);
    if (c.started) {
        EXPECT_TRUE(Gone(agentPid())) << "a failed agent was left running";
    }
    EXPECT_EQ(finish(), "stopped");
}

INSTANTIATE_TEST_SUITE_P(TextAgent, TextAgentWithout, testing::ValuesIn(kNoAgents),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
