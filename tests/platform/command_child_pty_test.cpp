// COMMAND run through CommandChild as a person runs it from a terminal: an
// interactive bash in a pseudo-terminal starts the probe (which is what
// `velmora slip WHEN -- COMMAND` does around the clock) with the stand-in
// as COMMAND, and the test types keys, sends signals and closes the
// terminal, then reads what the terminal, the probe's report and the
// stand-in's log say. Everything is waited for with generous timeouts.

#include "tests/support/case_name.h"
#include "tests/support/pty_session.h"
#include "tests/support/shell_text.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using test::PrintTo;
using Match = std::optional<std::vector<std::string>>;

const std::string kPromptPattern = R"(pty-shell\$ )";
static_assert(std::string_view(test::PtySession::kPrompt) == "pty-shell$ ");

using test::Quote;
using test::ReadFile;

// Waits until the file holds a line that matches; its groups.
Match AwaitInFile(const std::filesystem::path& path, const std::string& pattern)
{
    const std::regex re(pattern);
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    for (;;) {
        std::smatch match;
        const std::string text = ReadFile(path);
        if (std::regex_search(text, match, re))
            return std::vector<std::string>(match.begin(), match.end());
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The state letter of /proc/PID/stat ('T' stopped, 'Z' zombie), or 0 when
// there is no such process.
char ProcessState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(") ") == std::string::npos)
        return 0;
    return line[line.rfind(") ") + 2];
}

bool AwaitState(pid_t pid, bool (*wanted)(char))
{
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    while (!wanted(ProcessState(pid))) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool Stopped(char state)
{
    return state == 'T';
}
bool NotStopped(char state)
{
    return state != 'T';
}
bool Gone(char state)
{
    return state == 0 || state == 'Z';
}

// The tally line the stand-in prints for one signal caught once.
std::string TallyOf(int signo)
{
    std::string tally = "tally";
    for (int counted : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        tally += std::string(" ") + sigabbrev_np(counted) + "=" + (counted == signo ? "1" : "0");
    }
    return tally;
}

class CommandInATerminal : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/velmora-command-child-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        report = dir / "probe.report";
        log = dir / "stand-in.log";
        session = test::PtySession::Start();
        ASSERT_TRUE(session) << "no pseudo-terminal";
        ASSERT_TRUE(session->expect(kPromptPattern)) << session->shown();
    }

    void TearDown() override
    {
        // Only what this test started, and only if it is still what it was.
        const std::pair<pid_t, const char*> started[] = {{probePid, PROBE}, {standInPid, STAND_IN}};
        for (const auto& [pid, program] : started) {
            std::error_code error;
            const auto exe
                = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
            if (pid > 0 && !error && exe == std::filesystem::path(program))
                ::kill(pid, SIGKILL);
        }
        session.reset();
        std::filesystem::remove_all(dir);
    }

    std::string probe(const std::string& command, const std::string& options = "") const
    {
        return Quote(PROBE) + " --report " + Quote(report) + options + " -- " + command;
    }

    std::string standIn(const std::string& options = "") const
    {
        return Quote(STAND_IN) + " --log " + Quote(log) + options;
    }

    // The probe's exit status, as the shell reports it after the line ran.
    static std::string withExitStatus(const std::string& line)
    {
        return line + "; echo \"probe exit=$?\"";
    }

    void run(const std::string& line) { session->type(line + "\n"); }

    Match awaitReport(const std::string& pattern) const { return AwaitInFile(report, pattern); }
    Match awaitLog(const std::string& pattern) const { return AwaitInFile(log, pattern); }

    // Waits for the stand-in to be ready, and learns both pids.
    bool awaitStandIn()
    {
        const Match ready = awaitLog("stand-in: ready");
        const Match standIn = awaitLog(R"(stand-in: pid (\d+))");
        const Match prober = awaitReport(R"(probe: pid (\d+))");
        if (!ready || !standIn || !prober)
            return false;
        standInPid = std::stoi(standIn->at(1));
        probePid = std::stoi(prober->at(1));
        return true;
    }

    std::string all() const
    {
        return "terminal:\n" + session->shown() + "\nreport:\n" + ReadFile(report) + "\nlog:\n"
            + ReadFile(log);
    }

    std::filesystem::path dir;
    std::filesystem::path report;
    std::filesystem::path log;
    std::unique_ptr<test::PtySession> session;
    pid_t probePid = -1;
    pid_t standInPid = -1;
};

struct EndingCase {
    const char* name;
    const char* command;
    int status;
    int signal;
};

class ExitStatus : public CommandInATerminal, public testing::WithParamInterface<EndingCase> { };

TEST_P(ExitStatus, PassesThroughAsTheShellReportsIt)
{
    const EndingCase& c = GetParam();
    run(withExitStatus(probe(c.command)));
    const std::string ended = "ended with status " + std::to_string(c.status) + " signal "
        + std::to_string(c.signal) + " core no";
    EXPECT_TRUE(awaitReport(ended)) << all();
    EXPECT_TRUE(session->expect("probe exit=" + std::to_string(c.status))) << all();
}

INSTANTIATE_TEST_SUITE_P(Command, ExitStatus,
    testing::Values(EndingCase{"ExitsZero", "sh -c 'exit 0'", 0, 0},
        EndingCase{"ExitsThree", "sh -c 'exit 3'", 3, 0},
        EndingCase{"KilledBySigkill", "sh -c 'kill -KILL $$'", 128 + SIGKILL, SIGKILL},
        EndingCase{"TerminatedBySigterm", "sh -c 'kill -TERM $$'", 128 + SIGTERM, SIGTERM}),
    [](const auto& info) { return std::string(info.param.name); });

struct KeyCase {
    const char* name;
    const char* key;
    int signo;
};

class TerminalKey : public CommandInATerminal, public testing::WithParamInterface<KeyCase> { };

// The terminal signals the whole foreground job: COMMAND has the signal
// from the kernel already, and velmora must neither pass it on again nor
// die of it.
TEST_P(TerminalKey, ReachesTheCommandOnceAndTheProbeSurvives)
{
    const KeyCase& c = GetParam();
    const std::string name = sigabbrev_np(c.signo);
    run(withExitStatus(probe(standIn())));
    ASSERT_TRUE(awaitStandIn()) << all();

    session->type(c.key);
    EXPECT_TRUE(awaitReport("end asked by SIG" + name + " from the kernel, not forwarded"))
        << all();
    EXPECT_TRUE(awaitLog("caught SIG" + name + " from pid 0 code " + std::to_string(SI_KERNEL)))
        << all();
    ::kill(standInPid, SIGUSR1);
    EXPECT_TRUE(awaitLog(TallyOf(c.signo))) << all();
    const std::string status = std::to_string(128 + c.signo);
    EXPECT_TRUE(awaitReport("ended with status " + status + " signal " + std::to_string(c.signo)))
        << all();
    EXPECT_TRUE(session->expect("probe exit=" + status)) << all();
}

INSTANTIATE_TEST_SUITE_P(Command, TerminalKey,
    testing::Values(KeyCase{"CtrlC", "\x03", SIGINT}, KeyCase{"CtrlBackslash", "\x1c", SIGQUIT}),
    [](const auto& info) { return std::string(info.param.name); });

class SentSignal : public CommandInATerminal, public testing::WithParamInterface<int> { };

// A signal that a process sends to velmora alone reaches COMMAND once, from
// velmora, and ends it; velmora outlives it and reports.
TEST_P(SentSignal, IsForwardedOnce)
{
    const int signo = GetParam();
    const std::string name = sigabbrev_np(signo);
    run(withExitStatus(probe(standIn())));
    ASSERT_TRUE(awaitStandIn()) << all();

    ASSERT_EQ(::kill(probePid, signo), 0);
    EXPECT_TRUE(awaitReport("end asked by SIG" + name + " from pid \\d+, forwarded")) << all();
    EXPECT_TRUE(awaitLog("caught SIG" + name + " from pid " + std::to_string(probePid) + " code "
        + std::to_string(SI_USER)))
        << all();
    ::kill(standInPid, SIGUSR1);
    EXPECT_TRUE(awaitLog(TallyOf(signo))) << all();
    EXPECT_TRUE(session->expect("probe exit=" + std::to_string(128 + signo))) << all();
}

INSTANTIATE_TEST_SUITE_P(Command, SentSignal, testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT),
    [](const auto& info) { return std::string("SIG") + sigabbrev_np(info.param); });

// Ctrl-Z stops the whole job, velmora too, and fg continues both.
TEST_F(CommandInATerminal, CtrlZStopsTheJobAndFgContinuesIt)
{
    run(probe(standIn()));
    ASSERT_TRUE(awaitStandIn()) << all();

    session->type("\x1a");
    ASSERT_TRUE(session->expect("Stopped")) << all();
    EXPECT_TRUE(AwaitState(probePid, Stopped)) << all();
    EXPECT_TRUE(AwaitState(standInPid, Stopped)) << all();

    run("fg");
    ASSERT_TRUE(AwaitState(probePid, NotStopped)) << all();
    ASSERT_TRUE(AwaitState(standInPid, NotStopped)) << all();
    run("still here");
    EXPECT_TRUE(awaitLog("read still here")) << all();
    run("exit 5");
    EXPECT_TRUE(awaitReport("ended with status 5 signal 0")) << all();
    ASSERT_TRUE(session->expect(kPromptPattern)) << all();
    run("echo \"after fg=$?\"");
    EXPECT_TRUE(session->expect("after fg=5")) << all();
}

// A closed terminal hangs up the job: COMMAND gets SIGHUP from the kernel
// and from the shell, which passes it on to the whole job, but none from
// velmora, whose own SIGHUP from the shell is not forwarded; the probe, its
// terminal gone, still reports and exits.
TEST_F(CommandInATerminal, ClosedTerminalEndsTheCommandWithoutAForwardedHangUp)
{
    run(probe(standIn()));
    ASSERT_TRUE(awaitStandIn()) << all();

    session->hangUp();
    const std::string fromShell = "SIGHUP from pid " + std::to_string(session->shellPid());
    EXPECT_TRUE(awaitLog("caught " + fromShell)) << all();
    EXPECT_TRUE(awaitReport("end asked by " + fromShell + ", not forwarded")) << all();
    ::kill(standInPid, SIGUSR1);
    EXPECT_TRUE(awaitLog("tally HUP=[12] INT=0 QUIT=0 TERM=0")) << all();
    EXPECT_TRUE(awaitReport("ended with status 129 signal 1")) << all();
    EXPECT_TRUE(awaitReport("exiting with 129")) << all();
    EXPECT_EQ(ReadFile(log).find("from pid " + std::to_string(probePid)), std::string::npos)
        << all();
    EXPECT_EQ(ReadFile(report).find(", forwarded"), std::string::npos) << all();
    EXPECT_TRUE(AwaitState(probePid, Gone)) << all();
}

// COMMAND is one more member of the job: velmora's process group, which
// holds the terminal; no descriptor of velmora's beyond 0, 1 and 2; the
// signal state velmora was started with; velmora's environment with the
// variables it adds; and the terminal to read.
TEST_F(CommandInATerminal, CommandGetsTheTerminalAndNothingElse)
{
    run(withExitStatus("VELMORA_TEST_PASSED=inherited "
        + probe(standIn(" --show-env VELMORA_TEST_PASSED --show-env VELMORA_TEST_ADDED"),
            " --env VELMORA_TEST_ADDED=by-velmora")));
    ASSERT_TRUE(awaitStandIn()) << all();

    const Match probeGroup = awaitReport(R"(probe: pid \d+ pgid (\d+))");
    ASSERT_TRUE(probeGroup) << all();
    const std::string pgid = probeGroup->at(1);
    EXPECT_TRUE(awaitLog("pgid " + pgid + " foreground " + pgid + "\n")) << all();
    EXPECT_TRUE(awaitLog("stand-in: fds 0 1 2\n")) << all();
    const Match atStart = awaitReport(R"(signals at start (ignored \w+ blocked \w+))");
    ASSERT_TRUE(atStart) << all();
    EXPECT_TRUE(awaitLog("stand-in: signals " + atStart->at(1) + "\n")) << all();
    EXPECT_TRUE(awaitLog("env VELMORA_TEST_PASSED=inherited")) << all();
    EXPECT_TRUE(awaitLog("env VELMORA_TEST_ADDED=by-velmora")) << all();

    run("hello there");
    EXPECT_TRUE(awaitLog("read hello there")) << all();
    run("exit 0");
    EXPECT_TRUE(session->expect("probe exit=0")) << all();
}

// Checked before anything starts: the shell's words and status, and no
// COMMAND.
TEST_F(CommandInATerminal, UnknownCommandStartsNothing)
{
    run(withExitStatus(probe("no-such-command-for-velmora")));
    EXPECT_TRUE(session->expect("velmora: no-such-command-for-velmora: command not found"))
        << all();
    EXPECT_TRUE(session->expect("probe exit=127")) << all();
    EXPECT_EQ(ReadFile(report).find("started pid"), std::string::npos) << all();
}

// A reader of velmora's output that has gone (a pipe into a program that
// ended) makes velmora's writes fail, and must not end velmora.
TEST_F(CommandInATerminal, LostReaderOfTheOutputDoesNotEndTheProbe)
{
    run(probe("sh -c 'read reply; exit 4'")
        + " | { while IFS= read -r line; do case $line in *started*) break;; esac; done;"
          " echo \"reader\" \"gone\"; }; echo \"pipeline=${PIPESTATUS[0]}\"");
    ASSERT_TRUE(session->expect("reader gone")) << all();
    run("bye");
    EXPECT_TRUE(awaitReport("exiting with 4")) << all();
    EXPECT_TRUE(session->expect("pipeline=4")) << all();
}

}  // namespace
}  // namespace velmora
