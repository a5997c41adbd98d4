// `velmora slip`, `velmora back` and `velmora status` as a person uses them:
// the real program, typed into an interactive bash in a pseudo-terminal,
// against the fake time service on a private bus. The program runs with
// every capability removed and the clock shim preloaded (the rig checks
// the first before it starts anything), so it reads, and its COMMAND
// reads, the virtual clock that the fake service moves; this machine's
// clock is never set. The real time is the machine's own clock.

#include "core/recovery/recovery_record.h"
#include "platform/file_travellers.h"
#include "platform/system_boot_info.h"
#include "tests/support/case_name.h"
#include "tests/support/pty_session.h"
#include "tests/support/shell_text.h"
#include "tests/support/terminal_rig.h"

#include <QDBusConnectionInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace velmora {
namespace {

using test::PrintTo;
using test::TerminalRig;

// Drives the real program through one fixture: up() starts the rig and a shell, run() types a line
// and reads its exit status, and the tests then compare three things, namely the calls the fake
// service logged, the clock's distance from the real time and the record file. Where something
// must happen while the program still runs, type() and finished() are called apart, with a key, a
// signal or a wait for some text between them. Processes that could outlive the shell are noted in
// toKill_ for TearDown(). The prompt is a regular expression, hence the escaped dollar.
const std::string kPrompt = R"(pty-shell\$ )";

// 2038-01-19T03:14:07Z, the last second of 32-bit time.
constexpr const char* kWhen = "2038-01-19T03:14:07Z";
// kWhen in microseconds since 1970. The two must name the same instant, since tests pass kWhen to
// the program and measure landings against this. The LL makes the product 64 bits wide; it would
// overflow an int.
constexpr UtcMicros kWhenUs = 2'147'483'647LL * 1'000'000;
// 86'400'000'000 us, which is what one "+1d" adds.
constexpr std::int64_t kDayUs = 86'400LL * 1'000'000;
// Where a setting must land: the time service adds the amount to the clock
// as it reads on arrival, so only the passage of a call counts.
constexpr std::int64_t kLandingUs = 1'000;

using test::Quote;
using test::ReadFile;

// Waits, with generous patience, until the condition holds; whether it did.
bool AwaitThat(const std::function<bool()>& condition)
{
    // Taken from the steady clock, so that a change of the wall clock can neither shorten nor
    // stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    // The condition is asked before the deadline, so it is tried at least once, and once more
    // after the last sleep before the wait is given up.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Whether the process has ended (gone, or a zombie nobody has reaped yet).
bool Ended(pid_t pid)
{
    // The line reads "pid (name) state ...". The name may itself hold ") ", so the last one
    // counts: in "4711 (a) b) Z 1" the letter two places after it is the Z. A file that cannot be
    // read means the process is gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(") ") == std::string::npos)
        return true;
    return line[line.rfind(") ") + 2] == 'Z';
}

// `date +%s.%N` in microseconds.
UtcMicros FromDate(const std::string& text)
{
    // "2147483647.123456789" gives 2147483647 * 1'000'000 + 123456. Six digits are taken from the
    // nine that %N pads with zeros, so the rest is cut off, not rounded, and lines that follow in
    // the same text do no harm.
    const std::size_t dot = text.find('.');
    return std::stoll(text.substr(0, dot)) * 1'000'000 + std::stoll(text.substr(dot + 1, 6));
}

struct Ran {
    // Stays -1, which no shell reports, when no exit status was seen.
    int status = -1;
    std::string shown;  // what the terminal showed, the typed line included
};

// The fixture of the tests below. session_ is null until up() has succeeded, and an ASSERT inside
// a helper leaves just that helper, so tests wrap up() in ASSERT_NO_FATAL_FAILURE to stop before
// they use a missing terminal.
class FromATerminal : public testing::Test {
protected:
    void TearDown() override
    {
        // The terminal goes first, then whatever noted process still runs is killed. This also
        // happens after a failed ASSERT, which ends the test body but not TearDown(), so a COMMAND
        // that sleeps for long is not left behind.
        session_.reset();
        for (pid_t pid : toKill_)
            if (!Ended(pid))
                ::kill(pid, SIGKILL);
    }

    // The rig with the fake service's switches, and a terminal.
    void up(const QStringList& serviceSwitches = {})
    {
        // start() answers with an empty string on success; anything else is the reason, which the
        // failed comparison prints.
        ASSERT_EQ(rig.start(serviceSwitches), "");
        session_ = test::PtySession::Start();
        ASSERT_TRUE(session_) << "no pseudo-terminal";
        // Nothing is typed before the shell has shown its first prompt.
        ASSERT_TRUE(session_->expect(kPrompt)) << session_->shown();
    }

    // Types the line and waits for its exit status and the next prompt.
    Ran run(const std::string& line)
    {
        type(line);
        return finished();
    }
    // Adds an echo of the exit status as the mark that finished() looks for. Each type() therefore
    // needs its own finished() if the test wants the status or types another line.
    void type(const std::string& line) { session_->type(line + "; echo \"exit=$?\"\n"); }
    Ran finished()
    {
        // The terminal also echoes the typed line, but there the mark reads exit=$? and \d+ does
        // not match it. The line end after the digits keeps a half-arrived "exit=12" from being
        // taken for 12 when 127 is on its way.
        const auto match = session_->expect(R"(([\s\S]*?)exit=(\d+)\r?\n)");
        // On a timeout the caller gets -1 and what the terminal showed, so its own status check
        // fails with something to read.
        if (!match)
            return {-1, session_->shown()};
        // Waits until the shell reads again, so that the next typed line does not mix with this
        // one's output.
        session_->expect(kPrompt);
        return {std::stoi(match->at(2)), match->at(1)};
    }
    bool shows(const std::string& pattern) { return session_->expect(pattern).has_value(); }

    // velmora status --json, as a script reads it.
    QJsonObject status(int expectedExit)
    {
        // The JSON goes through a file, free of the terminal's echo and line ends. The tests
        // expect exit status 0 when no slip is in force and 3 during one. Text that does not parse
        // gives an empty object, so the callers' checks fail by value.
        const std::filesystem::path file = rig.root() / "status.json";
        EXPECT_EQ(run("velmora status --json > " + Quote(file)).status, expectedExit);
        const QJsonDocument json
            = QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(file)));
        EXPECT_TRUE(json.isObject()) << ReadFile(file);
        return json.object();
    }

    std::filesystem::path file(const std::string& name) const { return rig.root() / name; }
    pid_t pidIn(const std::string& name)
    {
        // Waits for the line end that echo writes last, so that a half-written number is not read.
        // The pid is also noted for TearDown(), in case the test stops early.
        EXPECT_TRUE(
            AwaitThat([&] { return ReadFile(file(name)).find('\n') != std::string::npos; }));
        const pid_t pid = std::stoi(ReadFile(file(name)));
        toKill_.push_back(pid);
        return pid;
    }

    // The clock is back on the real time, the sync on again, the record gone.
    void expectBackAsBefore()
    {
        // Up to 1 ms to either side is accepted, for the time the call itself takes.
        EXPECT_LE(std::llabs(rig.offsetUs()), kLandingUs)
            << "Back landed " << rig.offsetUs() << " us away from the real time";
        EXPECT_FALSE(std::filesystem::exists(rig.recordFile())) << ReadFile(rig.recordFile());
        // back() on an empty log would be undefined, so this has to stop the check.
        ASSERT_FALSE(rig.log().empty());
        // The sync must come on after the last move of the clock. This fits only slips whose
        // record says the sync was on before, so a test that starts with it off cannot use this
        // helper unless a record says otherwise.
        EXPECT_EQ(rig.log().back(), "SetNTP true interactive -> ok") << rig.logText();
    }

    std::string everything() const
    {
        return "terminal:\n" + session_->shown() + "\nservice:\n" + rig.logText();
    }

    TerminalRig rig;
    std::unique_ptr<test::PtySession> session_;
    std::vector<pid_t> toKill_;
};

// Follows one slip without COMMAND through three status reports: before, during and after it. The
// program has ended in between, so what links the slip to the later Back is the record file.
TEST_F(FromATerminal, WithoutCommandTheSlipStaysInForceUntilBack)
{
    ASSERT_NO_FATAL_FAILURE(up({"--ntp"}));
    const QJsonObject before = status(0);
    EXPECT_EQ(before["slipped"], false);
    EXPECT_EQ(before["record"].toObject()["state"], "none");
    EXPECT_TRUE(before["holder"].isNull());

    const Ran slip = run(std::string("velmora slip ") + kWhen);
    ASSERT_EQ(slip.status, 0) << everything();
    // The colon matters: the echoed line holds "velmora slip", while the program's own notices
    // start with "velmora:".
    EXPECT_EQ(slip.shown.find("velmora:"), std::string::npos)
        << "said something while nothing waited";
    ASSERT_EQ(rig.landings().size(), 1u) << rig.logText();
    EXPECT_LE(std::llabs(rig.landings()[0] - kWhenUs), kLandingUs);
    EXPECT_TRUE(std::filesystem::exists(rig.recordFile()));

    const QJsonObject during = status(3);
    EXPECT_EQ(during["slipped"], true);
    EXPECT_NEAR(during["offset_us"].toDouble(), static_cast<double>(rig.offsetUs()), 50'000);
    EXPECT_EQ(during["sync"].toObject()["before_slip"], true);
    EXPECT_EQ(during["sync"].toObject()["now"], false);
    const QJsonObject record = during["record"].toObject();
    EXPECT_EQ(record["state"], "kept");
    EXPECT_EQ(record["phase"], "slipped");
    EXPECT_EQ(record["this_boot"], true);
    EXPECT_EQ(record["path"].toString().toStdString(), rig.recordFile().string());
    EXPECT_TRUE(during["holder"].isNull()) << "the slip without COMMAND has ended";
    EXPECT_EQ(during["reachable"].toObject()["time_service"], true);
    // Only the date is compared, because the clock runs on from 03:14:07 while the commands are
    // typed.
    EXPECT_TRUE(during["present"].toString().startsWith("2038-01-19T")) << "TZ is UTC here";

    EXPECT_EQ(run("velmora back").status, 0) << everything();
    expectBackAsBefore();
    const QJsonObject after = status(0);
    EXPECT_EQ(after["slipped"], false);
    EXPECT_EQ(after["sync"].toObject()["now"], true);
}

// COMMAND itself writes down the time it sees and then the capability lines of two processes, so
// the file shows what held at the moment it ran rather than what velmora says about it.
TEST_F(FromATerminal, CommandSeesTheDestinationFirstAndTheClockComesBackAfterIt)
{
    ASSERT_NO_FATAL_FAILURE(up({"--ntp"}));
    const std::filesystem::path seen = file("seen");
    const UtcMicros before = TerminalRig::MachineUtc();
    // The inner Quote protects the path in the script, the outer one the script on its way through
    // bash. Thus $VELMORA_SLIP_HOLDER is expanded by the sh that velmora started, where it is
    // velmora's pid. Given two files, grep puts the file name and a colon before each line.
    const Ran slip = run(std::string("velmora slip ") + kWhen + " -- sh -c "
        + Quote("date +%s.%N > " + Quote(seen)
            + "; grep ^Cap /proc/self/status "
              "/proc/$VELMORA_SLIP_HOLDER/status >> "
            + Quote(seen)));
    const UtcMicros after = TerminalRig::MachineUtc();
    ASSERT_EQ(slip.status, 0) << everything();

    const std::string seenText = ReadFile(seen);
    const UtcMicros read = FromDate(seenText);
    EXPECT_GE(read, kWhenUs) << "COMMAND started before the clock read WHEN";
    // after - before is the real length of the whole run, so COMMAND cannot read more than that
    // past WHEN. If the run took 0.4 s, the latest reading allowed is 03:14:07.4.
    EXPECT_LE(read, kWhenUs + (after - before)) << "COMMAND read later than the run allows";
    ASSERT_EQ(rig.landings().size(), 2u) << rig.logText();
    EXPECT_LE(std::llabs(rig.landings()[0] - kWhenUs), kLandingUs);
    expectBackAsBefore();

    // Neither velmora nor its COMMAND held any capability.
    std::istringstream lines(seenText);
    int sets = 0;
    for (std::string line; std::getline(lines, line);) {
        // Skips the date line; the capability lines have the form "/proc/self/status:CapInh: ...".
        if (line.find(":Cap") == std::string::npos)
            continue;
        ++sets;
        EXPECT_NE(line.find("0000000000000000"), std::string::npos) << line;
    }
    // Five capability sets for each of the two processes. Without this count the loop would also
    // pass if grep had written nothing.
    EXPECT_EQ(sets, 10) << seenText;
}

// One COMMAND and the exit status that velmora must hand on; name becomes the end of the test's
// name, so it has to be letters, digits or underscores.
struct Passing {
    const char* name;
    const char* command;
    int status;
};

// FromATerminal already is a testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class StatusOfCommand : public FromATerminal, public testing::WithParamInterface<Passing> { };

// The commands come quoted for bash already. With EndedBySignal, $$ is the inner sh, which ends
// itself, and the status expected is the shell's form for it, 128 + 15 = 143.
TEST_P(StatusOfCommand, PassesThroughOnceTheClockIsBack)
{
    ASSERT_NO_FATAL_FAILURE(up({"--ntp"}));
    EXPECT_EQ(
        run(std::string("velmora slip +90d -- ") + GetParam().command).status, GetParam().status)
        << everything();
    expectBackAsBefore();
}

// clang-format off
const Passing kPassing[] = {
    {"Success", "true", 0},
    {"Failure", "sh -c 'exit 7'", 7},
    {"EndedBySignal", "sh -c 'kill -TERM $$'", 128 + SIGTERM},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Commands, StatusOfCommand, testing::ValuesIn(kPassing),
    [](const auto& info) { return std::string(info.param.name); });

// A COMMAND that cannot be started, with the status a shell would give: 127 if it is not found,
// 126 if it is found but may not be executed.
struct Unrunnable {
    const char* name;
    const char* command;  // "FILE" is a plain file that is not executable
    int status;
    const char* says;
};

class CommandThatCannotRun : public FromATerminal,
                             public testing::WithParamInterface<Unrunnable> { };

// An empty log proves the order: COMMAND is looked up before the sync is touched, so there is
// nothing to undo and no record to remove.
TEST_P(CommandThatCannotRun, IsRefusedBeforeTheTimeServiceIsAskedAnything)
{
    ASSERT_NO_FATAL_FAILURE(up({"--ntp"}));
    std::ofstream(file("FILE")) << "not a program\n";
    // No execute bit for anyone, so that the start is refused even when the tests run as root.
    std::filesystem::permissions(file("FILE"), std::filesystem::perms::owner_read);
    std::string command = GetParam().command;
    // The table is built before the rig has a directory, so the real path is put in here.
    if (command == "FILE")
        command = file("FILE").string();
    const Ran slip = run("velmora slip +1d -- " + command);
    EXPECT_EQ(slip.status, GetParam().status) << everything();
    EXPECT_NE(slip.shown.find(GetParam().says), std::string::npos) << slip.shown;
    EXPECT_TRUE(rig.log().empty()) << rig.logText();
    EXPECT_FALSE(std::filesystem::exists(rig.recordFile()));
}

// clang-format off
const Unrunnable kUnrunnable[] = {
    {"NotFound", "velmora-test-no-such-command", 127, "command not found"},
    {"NotExecutable", "FILE", 126, "Permission denied"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Commands, CommandThatCannotRun, testing::ValuesIn(kUnrunnable),
    [](const auto& info) { return std::string(info.param.name); });

// The sync is on, so the call that waits is the one to switch it off. Ctrl-C must then lead to no
// SetTime, yet the sync has to end up on, because the waiting call may still take effect.
TEST_F(FromATerminal, CtrlCWhileTheServiceWaitsForAuthorizationChangesNothing)
{
    // The 3000 ms give the test time to see the notice and press the key while the call is still
    // open.
    ASSERT_NO_FATAL_FAILURE(up({"--ntp", "--auth-delay-ms", "3000"}));
    type("velmora slip +1d -- true");
    ASSERT_TRUE(shows("velmora: waiting for")) << everything();
    // The byte that Ctrl-C sends; the terminal turns it into SIGINT for the job in the foreground.
    session_->type("\x03");
    const Ran slip = finished();
    EXPECT_EQ(slip.status, 128 + SIGINT) << everything();
    EXPECT_EQ(rig.logText().find("SetTime"), std::string::npos) << rig.logText();
    // Exactly 0, without the tolerance used elsewhere, since no setting may have happened.
    EXPECT_EQ(rig.offsetUs(), 0);
    EXPECT_FALSE(std::filesystem::exists(rig.recordFile()));
    ASSERT_FALSE(rig.log().empty());
    EXPECT_EQ(rig.log().back(), "SetNTP true interactive -> ok") << "the sync was left off";
}

// Here the call that waits is the move itself, already with the service, so it is seen through and
// then undone.
TEST_F(FromATerminal, CtrlCWhileTheClockMovesWaitsForTheMoveAndGoesBack)
{
    // The sync is off already: the move is the first call that waits.
    ASSERT_NO_FATAL_FAILURE(up({"--auth-delay-ms", "2000"}));
    type("velmora slip +1d -- true");
    ASSERT_TRUE(shows("velmora: waiting for")) << everything();
    session_->type("\x03");
    EXPECT_EQ(finished().status, 128 + SIGINT) << everything();
    ASSERT_EQ(rig.landings().size(), 2u) << "the move was not waited for and undone\n"
                                         << rig.logText();
    // Checked by hand rather than with expectBackAsBefore(), which wants a last "SetNTP true": the
    // sync was off before this slip.
    EXPECT_LE(std::llabs(rig.offsetUs()), kLandingUs);
    EXPECT_FALSE(std::filesystem::exists(rig.recordFile()));
}

// The same delay as above, but the call is marked non-interactive, so the service refuses it
// instead of waiting. One refused call is the whole log: nothing was changed, so nothing is put
// back.
TEST_F(FromATerminal, NoAskFailsAtOnceWhereAPasswordWouldBeNeeded)
{
    ASSERT_NO_FATAL_FAILURE(up({"--ntp", "--auth-delay-ms", "3000"}));
    const Ran slip = run("velmora slip --no-ask +1d -- true");
    EXPECT_EQ(slip.status, 5) << everything();
    EXPECT_EQ(rig.log(),
        (std::vector<std::string>{
            "SetNTP false non-interactive -> InteractiveAuthorizationRequired"}));
    EXPECT_FALSE(std::filesystem::exists(rig.recordFile()));
}

TEST_F(FromATerminal, CtrlCWhileCommandRunsGoesToCommandAndThenBack)
{
    ASSERT_NO_FATAL_FAILURE(up({"--ntp"}));
    // sh runs a trap only once its current command has ended, so the loop sleeps in steps of 0.1 s
    // to answer quickly.
    type("velmora slip +1d -- sh -c "
        + Quote("trap 'echo got-int; exit 42' INT; echo ready; while :; do sleep 0.1; done"));
    // The line end before the word tells the output from the echoed line, where "echo ready" has a
    // space there.
    ASSERT_TRUE(shows("\nready")) << everything();
    session_->type("\x03");
    ASSERT_TRUE(shows("got-int")) << everything();
    // 42 comes from COMMAND's trap. A 130 would mean that velmora ended on its own account instead
    // of waiting for COMMAND.
    EXPECT_EQ(finished().status, 42) << everything();
    expectBackAsBefore();
}

// The signal goes to velmora's pid alone, not to the terminal's job, so "got-term" can appear only
// if velmora passed it on.
TEST_F(FromATerminal, SigtermToVelmoraIsPassedToCommandAndThenBack)
{
    ASSERT_NO_FATAL_FAILURE(up({"--ntp"}));
    // "ready" comes last, after the pid is written and the trap is set; a signal sent earlier
    // could end sh before its trap exists.
    type("velmora slip +1d -- sh -c "
        + Quote("echo $VELMORA_SLIP_HOLDER > " + Quote(file("velmora.pid"))
            + "; trap 'echo got-term; exit 5' TERM; echo ready; while :; do sleep 0.1; done"));
    ASSERT_TRUE(shows("\nready")) << everything();
    ::kill(pidIn("velmora.pid"), SIGTERM);
    ASSERT_TRUE(shows("got-term")) << everything();
    EXPECT_EQ(finished().status, 5) << everything();
    expectBackAsBefore();
}

TEST_F(FromATerminal, AClosedTerminalStillGoesBack)
{
    ASSERT_NO_FATAL_FAILURE(up({"--ntp"}));
    type("velmora slip +1d -- sh -c "
        + Quote("echo $VELMORA_SLIP_HOLDER > " + Quote(file("velmora.pid"))
            + "; echo ready; exec sleep 1000"));
    ASSERT_TRUE(shows("\nready")) << everything();
    const pid_t velmora = pidIn("velmora.pid");
    // From here no shell is left to report an exit status, so the test watches the process itself
    // and looks at the clock once it has ended.
    session_->hangUp();
    ASSERT_TRUE(AwaitThat([&] { return Ended(velmora); })) << "velmora did not end";
    expectBackAsBefore();
}

// SIGKILL cannot be caught, so velmora has no chance to go back. The record must survive it and be
// enough for a separate Back.
TEST_F(FromATerminal, SigkillLeavesTheRecordAndBackThenLandsOnTheRealTime)
{
    ASSERT_NO_FATAL_FAILURE(up({"--ntp"}));
    // exec keeps the pid, so the $$ written before it names the sleep that follows. That process
    // is killed separately, since velmora is no longer there to end it.
    type("velmora slip +1d -- sh -c "
        + Quote("echo $VELMORA_SLIP_HOLDER > " + Quote(file("velmora.pid")) + "; echo $$ > "
            + Quote(file("command.pid")) + "; echo ready; exec sleep 1000"));
    ASSERT_TRUE(shows("\nready")) << everything();
    const pid_t command = pidIn("command.pid");
    ::kill(pidIn("velmora.pid"), SIGKILL);
    EXPECT_EQ(finished().status, 128 + SIGKILL);
    ::kill(command, SIGKILL);
    EXPECT_TRUE(std::filesystem::exists(rig.recordFile()));
    // 60e6 us is one minute: the clock must still be about a day ahead.
    EXPECT_NEAR(static_cast<double>(rig.offsetUs()), static_cast<double>(kDayUs), 60e6);

    EXPECT_EQ(run("velmora back").status, 0) << everything();
    expectBackAsBefore();
}

// The inner slip adds to the outer one without becoming its own holder: it ends at once with 0,
// the clock stays moved, and the outer slip undoes both days in one step when COMMAND ends.
TEST_F(FromATerminal, ASecondSlipInsideCommandKeepsTheWayBack)
{
    ASSERT_NO_FATAL_FAILURE(up({"--ntp"}));
    const std::filesystem::path inside = file("inside.json");
    const Ran slip = run("velmora slip +1d -- sh -c "
        + Quote("velmora slip +1d; echo inner=$?; velmora status --json > " + Quote(inside)
            + "; echo holder=$VELMORA_SLIP_HOLDER"));
    ASSERT_EQ(slip.status, 0) << everything();
    // The echoed line reads "inner=$?", so only the real output can match.
    EXPECT_NE(slip.shown.find("inner=0"), std::string::npos) << slip.shown;

    // Inside: two days on, held by the outer slip, which names itself.
    const QJsonObject status
        = QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(inside))).object();
    EXPECT_EQ(status["slipped"], true);
    EXPECT_NEAR(status["offset_us"].toDouble(), 2.0 * kDayUs, 60e6);
    const QJsonObject holder = status["holder"].toObject();
    EXPECT_EQ(holder["kind"], "command");
    EXPECT_TRUE(holder["command_line"].toString().startsWith("velmora slip +1d -- sh -c "))
        << holder["command_line"].toString().toStdString();
    std::smatch named;
    ASSERT_TRUE(std::regex_search(slip.shown, named, std::regex(R"(holder=(\d+))"))) << slip.shown;
    EXPECT_EQ(holder["pid"].toInteger(), std::stoll(named[1]));

    // One switch of the sync each way; a day on, a day further, two days back.
    std::vector<std::string> calls;
    std::vector<double> moveDays;
    for (const std::string& line : rig.log()) {
        std::istringstream words(line);
        std::string method, argument;
        words >> method >> argument;
        // The sync calls keep their argument, on or off; the amounts of the moves differ slightly
        // from run to run and are compared apart, rounded.
        calls.push_back(method == "SetNTP" ? method + " " + argument : method);
        if (method == "SetTime")
            moveDays.push_back(std::round(std::stod(argument) / kDayUs * 1000) / 1000);
    }
    EXPECT_EQ(calls,
        (std::vector<std::string>{"SetNTP false", "SetTime", "SetTime", "SetTime", "SetNTP true"}))
        << rig.logText();
    // Rounded to a thousandth of a day, about 86 s: a move of 86'400'250'000 us is 1.000003 days
    // and counts as 1. The last move is -2, one step for both slips.
    EXPECT_EQ(moveDays, (std::vector<double>{1, 1, -2})) << rig.logText();
    expectBackAsBefore();
}

// Exactly two landings: the inner Back made the second, and the outer slip, on finding its way
// back already taken, must not move the clock again.
TEST_F(FromATerminal, BackInsideCommandEndsTheSlipAndLeavesTheOuterNothingToDo)
{
    ASSERT_NO_FATAL_FAILURE(up({"--ntp"}));
    const Ran slip = run("velmora slip +1d -- sh -c " + Quote("velmora back; echo inner=$?"));
    EXPECT_EQ(slip.status, 0) << everything();
    EXPECT_NE(slip.shown.find("inner=0"), std::string::npos) << slip.shown;
    EXPECT_EQ(rig.landings().size(), 2u) << rig.logText();
    expectBackAsBefore();
}

TEST_F(FromATerminal, BackWhileACommandHoldsTheSlipNamesItAndTakesOverOnlyWhenTold)
{
    ASSERT_NO_FATAL_FAILURE(up({"--ntp"}));
    type("velmora slip +1d -- sh -c "
        + Quote("echo $VELMORA_SLIP_HOLDER > " + Quote(file("velmora.pid"))
            + "; trap 'exit 3' TERM; echo ready; while :; do sleep 0.1; done"));
    ASSERT_TRUE(shows("\nready")) << everything();
    const pid_t holder = pidIn("velmora.pid");

    // Started directly, because the terminal is busy with the slip that holds the clock.
    QProcess back;
    back.start(QString::fromStdString((rig.binDir() / "velmora").string()), {"back"});
    ASSERT_TRUE(back.waitForFinished(60'000));
    const std::string said = back.readAllStandardError().toStdString();
    EXPECT_EQ(back.exitCode(), 4) << said;
    EXPECT_NE(said.find("velmora slip +1d -- sh -c"), std::string::npos) << said;
    EXPECT_NE(said.find("(pid " + std::to_string(holder) + ") holds the clock"), std::string::npos)
        << said;
    // The two calls are the slip's own, SetNTP false and SetTime; the refused Back must add none.
    EXPECT_EQ(rig.log().size(), 2u) << "changed the clock while another held it";

    back.start(
        QString::fromStdString((rig.binDir() / "velmora").string()), {"back", "--take-over"});
    // Twice the wait of the first try, since the holder's COMMAND has to end before this can
    // finish.
    ASSERT_TRUE(back.waitForFinished(120'000));
    EXPECT_EQ(back.exitCode(), 0) << back.readAllStandardError().toStdString();
    // 3 is what COMMAND's trap for TERM returns, so it was asked to end and its status still came
    // through.
    EXPECT_EQ(finished().status, 3) << "the holder's COMMAND was not asked to end";
    expectBackAsBefore();
}

TEST_F(FromATerminal, ASlipWhileTheWindowHoldsTheClockIsRefusedNamingIt)
{
    ASSERT_NO_FATAL_FAILURE(up({"--ntp"}));
    QProcess window;
    window.setProcessChannelMode(QProcess::ForwardedChannels);
    window.start(QString::fromStdString((rig.binDir() / "velmora").string()), {});
    ASSERT_TRUE(window.waitForStarted());
    const pid_t pid = static_cast<pid_t>(window.processId());
    toKill_.push_back(pid);
    // The holder file is awaited because a started process does not hold the lock yet; a slip
    // typed too early could win it.
    ASSERT_TRUE(AwaitThat([&] {
        return ReadFile(rig.stateDir() / "velmora.holder").find("kind=window") != std::string::npos;
    })) << "the window did not say it holds the lock";

    const Ran slip = run("velmora slip +1d");
    EXPECT_EQ(slip.status, 4) << everything();
    EXPECT_NE(slip.shown.find("Velmora's window (pid " + std::to_string(pid) + ") holds the clock"),
        std::string::npos)
        << slip.shown;
    EXPECT_TRUE(rig.log().empty()) << rig.logText();
    window.terminate();
    EXPECT_TRUE(window.waitForFinished(60'000));
}

// Another traveller on this machine (here root's window, played by this
// test, which holds its marker while its first move is on the way): the
// slip is refused before the service is asked anything, naming it.
TEST_F(FromATerminal, ASlipWhileAnotherTravellerHoldsTheMachineIsRefusedNamingIt)
{
    ASSERT_NO_FATAL_FAILURE(up({"--ntp"}));
    const SystemBootInfo boot;
    FileTravellers others(
        rig.root() / "travellers", boot, [] { return TerminalRig::MachineUtc(); });
    TravellerMarker window;
    window.holder = "window";
    window.anchor = {TerminalRig::MachineUtc(), boot.bootTimeNs()};
    // A landing one day back, in microseconds.
    window.landingOffsetUs = -86'400'000'000;
    ASSERT_TRUE(others.announce(window).ok);

    const Ran slip = run("velmora slip +1d -- true");
    EXPECT_EQ(slip.status, 4) << everything();
    // The marker was announced by this test, so the pid in the message must be the test's own.
    EXPECT_NE(slip.shown.find("root's window (pid " + std::to_string(::getpid())
                  + ") holds a time slip on this computer since"),
        std::string::npos)
        << slip.shown;
    EXPECT_TRUE(rig.log().empty()) << rig.logText();

    // Once it is back, the way is free.
    others.withdraw();
    const Ran free = run("velmora slip +1d -- true");
    EXPECT_EQ(free.status, 0) << everything();
    expectBackAsBefore();
}

// Neither slip has a COMMAND, so both programs have ended and the second can know the way back
// only from the record. One Back then has to undo both days.
TEST_F(FromATerminal, ASlipLeftInForceIsSlippedOnFromWithTheSameWayBack)
{
    ASSERT_NO_FATAL_FAILURE(up({"--ntp"}));
    ASSERT_EQ(run("velmora slip +1d").status, 0) << everything();
    ASSERT_EQ(run("velmora slip +1d").status, 0) << everything();
    EXPECT_NEAR(static_cast<double>(rig.offsetUs()), 2.0 * kDayUs, 60e6);
    EXPECT_EQ(rig.logText().find("SetNTP true"), std::string::npos)
        << "the sync came on between the slips";
    ASSERT_EQ(run("velmora back").status, 0) << everything();
    expectBackAsBefore();
}

TEST_F(FromATerminal, ARecordLeftOnTheWayIsTidiedUpBeforeTheSlip)
{
    ASSERT_NO_FATAL_FAILURE(up());
    // A run of this boot killed after it put the way back on record and
    // before anything else: the clock at the real time, the sync was on.
    RecoveryRecord record;
    // The record promises a move of one day that never took place, and the service starts with the
    // sync off, as the killed run would have left it.
    record.phase = SlipPhase::Departing;
    record.bootId = SystemBootInfo().bootId();
    record.departureBootNs = SystemBootInfo().bootTimeNs();
    record.departureUtc = TerminalRig::MachineUtc();
    record.offsetUs = kDayUs;
    record.syncWasOn = true;
    std::filesystem::create_directories(rig.stateDir());
    std::filesystem::permissions(rig.stateDir(), std::filesystem::perms::owner_all);
    std::ofstream(rig.recordFile()) << FormatRecord(record);

    ASSERT_EQ(run("velmora slip +1d").status, 0) << everything();
    ASSERT_GE(rig.log().size(), 3u) << rig.logText();
    // The old record is settled first, by turning the sync on; only then does the new slip turn it
    // off again. Otherwise the new slip would note the sync as off and Back would leave it so.
    EXPECT_EQ(rig.log()[0], "SetNTP true interactive -> ok") << "the sync was not put back first";
    EXPECT_EQ(rig.log()[1], "SetNTP false interactive -> ok");
    EXPECT_EQ(rig.log()[2].substr(0, 8), "SetTime ");
    // One day: the day in the old record must not be undone or added, as the clock had not moved.
    EXPECT_NEAR(static_cast<double>(rig.offsetUs()), static_cast<double>(kDayUs), 60e6);
    ASSERT_EQ(run("velmora back").status, 0) << everything();
    expectBackAsBefore();
}

TEST_F(FromATerminal, ASyncServiceTheTimeServiceCannotSwitchIsRefusedBeforeAnyCall)
{
    ASSERT_NO_FATAL_FAILURE(up({"--ntp"}));
    // openntpd runs, and no list of the time service names it.
    QProcess manager;
    manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    manager.start(FAKE_SERVICE_MANAGER,
        {"--address", rig.service().address(), "--log",
            QString::fromStdString(file("manager.log").string()), "--unit",
            "openntpd.service=active"});
    ASSERT_TRUE(manager.waitForStarted());
    // The slip may be typed only when the name is on the bus, or velmora would find no service
    // manager to ask.
    ASSERT_TRUE(AwaitThat([&] {
        return rig.service().bus().interface()->isServiceRegistered("org.freedesktop.systemd1");
    }));

    const Ran slip = run("velmora slip +1d -- true");
    EXPECT_EQ(slip.status, 1) << everything();
    EXPECT_NE(slip.shown.find("openntpd is running and the time service cannot switch it off"),
        std::string::npos)
        << slip.shown;
    EXPECT_TRUE(rig.log().empty()) << rig.logText();
    // status must tell of the same obstacle, and with exit status 0, since no slip is in force.
    const QJsonObject service = status(0)["sync"].toObject()["service"].toObject();
    EXPECT_EQ(service["name"], "openntpd");
    EXPECT_EQ(service["switchable"], false);
    test::FakeTimeService::Stop(manager);
}

// A record as a run of an earlier boot left it: the clock put ten years on,
// an hour before this boot began, the sync on before.
class AfterARestart : public FromATerminal {
protected:
    // Ten years of 365 days and three leap days, 315'619'200 s in microseconds.
    static constexpr std::int64_t kTenYearsUs = 3653LL * kDayUs;

    void writeRecord()
    {
        RecoveryRecord record;
        record.phase = SlipPhase::Slipped;
        record.bootId = "00000000-0000-4000-8000-000000000000";
        record.departureBootNs = 5'000'000'000;
        // Now, less the time since boot, less an hour. If the machine has been up for two hours,
        // the departure lies three hours back.
        record.departureUtc
            = TerminalRig::MachineUtc() - SystemBootInfo().bootTimeNs() / 1000 - 3'600'000'000LL;
        record.offsetUs = kTenYearsUs;
        record.syncWasOn = true;
        std::filesystem::create_directories(rig.stateDir());
        std::filesystem::permissions(rig.stateDir(), std::filesystem::perms::owner_all);
        std::ofstream(rig.recordFile()) << FormatRecord(record);
        // Set by hand, because the mode of a file made by ofstream depends on the umask.
        std::filesystem::permissions(rig.recordFile(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }

    // The clock still runs on the slip's line, as the hardware clock kept it.
    void stillSlipped()
    {
        QFile clock(rig.virtualClockPath());
        ASSERT_TRUE(clock.open(QIODevice::WriteOnly));
        // The file holds the offset as one 64-bit number of nanoseconds, in the machine's byte
        // order. It is written out when clock goes out of scope, so call this before starting the
        // program.
        const std::int64_t ns = kTenYearsUs * 1000;
        clock.write(reinterpret_cast<const char*>(&ns), sizeof ns);
    }
};

// The clock is not moved here: the record alone must be enough to refuse the slip.
TEST_F(AfterARestart, SlipRefusesAndPointsToBack)
{
    ASSERT_NO_FATAL_FAILURE(up({"--ntp"}));
    writeRecord();
    const Ran slip = run("velmora slip +1d");
    EXPECT_EQ(slip.status, 1) << everything();
    EXPECT_NE(slip.shown.find("'velmora back'"), std::string::npos) << slip.shown;
    EXPECT_TRUE(rig.log().empty()) << rig.logText();
}

// Tries the three ways to answer in turn: No at the question, nobody there to ask, and --yes. The
// first two must leave the clock, the record and the service alone, so that the third still finds
// the same state.
TEST_F(AfterARestart, BackSetsTheClockOnlyOnAnAnswer)
{
    ASSERT_NO_FATAL_FAILURE(up());
    writeRecord();
    ASSERT_NO_FATAL_FAILURE(stillSlipped());

    type("velmora back");
    ASSERT_TRUE(shows("The clock reads:")) << everything();
    ASSERT_TRUE(shows(R"(Set the clock now\?[\s\S]*\[y/N\] )")) << everything();
    session_->type("n\n");
    EXPECT_EQ(finished().status, 1) << everything();
    EXPECT_EQ(rig.offsetUs(), kTenYearsUs) << "set without a Yes";

    // With no terminal to read an answer from, the program must not take silence for a Yes; it
    // says what Yes would do and names the option.
    const Ran unasked = run("velmora back </dev/null");
    EXPECT_EQ(unasked.status, 1) << everything();
    EXPECT_NE(unasked.shown.find("Yes sets it to:"), std::string::npos) << unasked.shown;
    EXPECT_NE(unasked.shown.find("--yes"), std::string::npos) << unasked.shown;
    EXPECT_EQ(rig.offsetUs(), kTenYearsUs) << "set without a Yes";
    EXPECT_TRUE(rig.log().empty()) << rig.logText();

    EXPECT_EQ(run("velmora back --yes").status, 0) << everything();
    // Exactly 0: Back moves by the recorded offset itself. A target worked out from the time of
    // day would miss by the microseconds the call takes.
    EXPECT_EQ(rig.offsetUs(), 0) << "moved by other than the slip's own offset";
    EXPECT_FALSE(std::filesystem::exists(rig.recordFile()));
    EXPECT_EQ(rig.log().back(), "SetNTP true interactive -> ok") << rig.logText();
}

TEST_F(AfterARestart, LoginWithoutARecordIsSilent)
{
    ASSERT_NO_FATAL_FAILURE(up());
    const Ran login = run("velmora back --after-login");
    EXPECT_EQ(login.status, 0);
    EXPECT_EQ(login.shown.find("velmora:"), std::string::npos) << login.shown;
    EXPECT_FALSE(std::filesystem::exists(rig.stateDir())) << "made the state directory";
}

TEST_F(AfterARestart, LoginSwitchesTheSyncOnAndLeavesTheClockToTheWindowsQuestion)
{
    ASSERT_NO_FATAL_FAILURE(up());
    writeRecord();
    ASSERT_NO_FATAL_FAILURE(stillSlipped());
    QProcess login;
    login.setProcessChannelMode(QProcess::ForwardedChannels);
    // Not typed into the terminal, because this process stays on as the window and finished()
    // would wait for its end in vain.
    login.start(
        QString::fromStdString((rig.binDir() / "velmora").string()), {"back", "--after-login"});
    ASSERT_TRUE(login.waitForStarted());
    const pid_t pid = static_cast<pid_t>(login.processId());
    toKill_.push_back(pid);

    ASSERT_TRUE(AwaitThat([&] { return !rig.log().empty(); })) << "the sync was not switched on";
    EXPECT_EQ(rig.log(), (std::vector<std::string>{"SetNTP true interactive -> ok"}));
    // The same process is the window now, holding the lock for its question.
    ASSERT_TRUE(AwaitThat([&] {
        return ReadFile(rig.stateDir() / "velmora.holder").find("kind=window") != std::string::npos;
    })) << "no window took the lock";
    // The same pid as the login command shows that it became the window rather than starting
    // another process.
    EXPECT_NE(ReadFile(rig.stateDir() / "velmora.holder").find("pid=" + std::to_string(pid)),
        std::string::npos);
    EXPECT_EQ(rig.offsetUs(), kTenYearsUs) << "the clock was set without an answer";
    // Looked at again after the window took the lock: opening the question must not have led to a
    // further call.
    EXPECT_EQ(rig.log().size(), 1u) << rig.logText();
    EXPECT_TRUE(std::filesystem::exists(rig.recordFile()));
    // Nobody answers the window's question, so the process is ended here.
    login.kill();
    login.waitForFinished();
}

}  // namespace
}  // namespace velmora
