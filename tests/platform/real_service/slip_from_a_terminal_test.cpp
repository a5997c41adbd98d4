// `velmora slip WHEN -- COMMAND` typed into bash in a pseudo-terminal, the
// real program against the real systemd time service and polkit on the
// rig's private bus (see real_time_service.h). Velmora runs as user nobody
// with every capability gone (checked before it starts, and from inside
// COMMAND while it runs) and the clock shim preloaded, so that it and
// COMMAND read the virtual clock that the service moves; a password is
// typed, 4 s after polkit's text agent asks for it, on the same terminal.
// This machine's clock is never set: the service is checked confined, and
// its distance from the boot clock unchanged afterwards.

#include "tests/platform/real_service/machine_clock_check.h"
#include "tests/platform/real_service/real_time_service.h"
#include "tests/support/capabilities.h"
#include "tests/support/case_name.h"
#include "tests/support/env_guard.h"
#include "tests/support/pty_session.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velmora::test {
namespace {

using test::PrintTo;

using namespace std::chrono_literals;

// 2038-01-19T03:14:07Z, the last second of 32-bit time.
constexpr const char* kWhen = "2038-01-19T03:14:07Z";
constexpr std::int64_t kWhenUs = 2'147'483'647LL * 1'000'000;
constexpr std::int64_t kDayUs = 86'400LL * 1'000'000;
// How far a landing may be from where it was aimed: the service adds the
// amount to the clock as it reads on arrival, so only a call's passage counts.
constexpr std::int64_t kLandingUs = 1'000;
constexpr auto kUserTakes = 4s;  // the time the user takes at each password prompt
constexpr const char* kPassword = "88-miles-per-hour";
constexpr int kCommandStatus = 7;

std::int64_t MachineUs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);  // no shim in this process
    return std::int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}

std::string ReadFile(const QString& path)
{
    std::ifstream in(path.toStdString());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// `date +%s.%N` in microseconds; 0 when there is none.
std::int64_t FromDate(const std::string& text)
{
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos)
        return 0;
    return std::stoll(text.substr(0, dot)) * 1'000'000 + std::stoll(text.substr(dot + 1, 6));
}

std::string Quote(const QString& word)
{
    std::string quoted = "'";
    for (char c : word.toStdString())
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

int Count(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Why a process started as the program under test is not confined: not
// nobody, or a capability left in any set; empty when it is.
std::string NotConfined(const std::string& status)
{
    std::istringstream lines(status);
    std::string problem;
    int sets = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Uid:", 0) == 0 && std::stoi(line.substr(4)) == 0)
            problem += "runs as root; ";
        if (line.find("Cap") == std::string::npos || line.find(':') == std::string::npos)
            continue;
        ++sets;
        if (std::stoull(line.substr(line.find(':') + 1), nullptr, 16) != 0)
            problem += "holds " + line + "; ";
    }
    if (sets == 0)
        problem += "its capability sets cannot be read";
    return problem;
}

// What polkit answers for setting the time, how WHEN is given, and the
// password prompts that come up for the slip and the way back.
struct Travel {
    const char* name;
    Rule rule;
    const char* when;  // kWhen, or kAmount from the present
    bool secondSlipInside;  // COMMAND runs `velmora slip +1d` itself
    int prompts;
};

constexpr const char* kAmount = "+90d";
constexpr std::int64_t kAmountUs = 90 * kDayUs;

// clang-format off
const Travel kTravels[] = {
    // Neither the slip nor the way back asks anything.
    {"AnInstant", Rule::Allow, kWhen, false, 0},
    {"AnAmountAndASecondSlipInside", Rule::Allow, kAmount, true, 0},
    // The service's own policy keeps an answer for the process that asked:
    // the slip's authorization asks, its move and the way back find it
    // kept; the velmora inside COMMAND is another process, and is asked.
    {"PasswordKept", Rule::Default, kAmount, true, 2},
    // Every question asks: the slip's authorization and its move, the way
    // back's authorization and its move.
    {"AnAmountWithAPasswordAtEveryQuestion", Rule::AskEachTime, kAmount, false, 4},
    {"AnInstantWithAPasswordAtEveryQuestion", Rule::AskEachTime, kWhen, false, 4},
};
// clang-format on

struct Ran {
    int status = -1;
    int prompts = 0;
    std::int64_t startedUs = 0;  // this machine's clock as it was typed, and as it ended
    std::int64_t endedUs = 0;
};

class SlipFromATerminal : public testing::TestWithParam<Travel> {
protected:
    void SetUp() override
    {
        if (const std::string why = RealTimeService::whyUnavailable(); !why.empty())
            GTEST_SKIP() << "the real time service cannot run here: " << why;
        if (const std::string why = CannotStartAsNobody(); !why.empty())
            GTEST_SKIP() << why;
        if (QStandardPaths::findExecutable("pkttyagent").isEmpty())
            GTEST_SKIP() << "polkit's text agent (pkttyagent, package polkitd) is not installed";
        machineGapBefore_ = RealTimeService::machineClockGapNs();
        running_ = true;
    }

    void TearDown() override
    {
        if (!running_)
            return;
        if (HasFailure() && session_)
            std::cerr << "--- the terminal\n" << session_->shown() << "\n";
        session_.reset();
        StopAndCheckTheMachine(rig_, machineGapBefore_, HasFailure());
    }

    // The rig with `rule`, velmora and its home for user nobody, the command
    // `as-nobody` that starts a program as velmora is started, and bash on
    // a terminal; empty, or why not.
    std::string up(Rule rule)
    {
        if (std::string problem = rig_.start(rule); !problem.empty())
            return problem;
        if (std::string problem = makeFiles(); !problem.empty())
            return problem;
        // A process started so cannot set the clock, whatever it runs.
        if (std::string problem = NotConfined(asNobody({"cat", "/proc/self/status"}));
            !problem.empty())
            return "a program started as velmora is " + problem;
        path_.emplace("PATH", rig_.filePath("bin").toStdString() + ":/usr/bin:/bin");
        session_ = PtySession::Start();
        if (!session_ || !session_->expect(R"(pty-shell\$ )"))
            return "no bash on a pseudo-terminal";
        return {};
    }

    // Types `as-nobody velmora ARGUMENTS` and waits for its exit status,
    // typing the password at every prompt after the time the user takes.
    Ran velmora(const std::string& arguments)
    {
        Ran ran;
        ran.startedUs = MachineUs();
        session_->type("as-nobody velmora " + arguments + "; echo \"exit=$?\"\n");
        for (;;) {
            const auto seen = session_->expect(R"((Password: )|exit=(\d+)\r?\n)");
            if (!seen)
                return ran;
            if (seen->at(1).empty()) {
                ran.endedUs = MachineUs();
                ran.status = std::stoi(seen->at(2));
                return ran;
            }
            std::this_thread::sleep_for(kUserTakes);
            session_->type(std::string(kPassword) + "\n");
            ++ran.prompts;
        }
    }

    QString home(const QString& name = {}) const
    {
        return rig_.filePath("home") + (name.isEmpty() ? QString() : "/" + name);
    }

    std::int64_t offsetUs() const { return rig_.virtualOffsetNs() / 1000; }
    const std::string& shown() const { return session_->shown(); }

    RealTimeService rig_{{VELMORA_CLOCK_SHIM, {}, {}}};

private:
    // Copies that nobody may run, nobody's home, and the starter.
    std::string makeFiles()
    {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody)
            return "there is no user nobody";
        if (::mkdir(qPrintable(home()), 0700) != 0
            || ::chown(qPrintable(home()), nobody->pw_uid, nobody->pw_gid) != 0)
            return "cannot make nobody's home";
        for (const char* dir : {"program", "bin"})
            if (::mkdir(qPrintable(rig_.filePath(dir)), 0755) != 0)
                return std::string("cannot make ") + dir;
        // The travellers' markers apart from the machine's, open to nobody
        // as /run/lock is.
        if (::mkdir(qPrintable(rig_.filePath("travellers")), 0755) != 0
            || ::chmod(qPrintable(rig_.filePath("travellers")), 01777) != 0)
            return "cannot make the travellers' directory";
        const QString program = rig_.filePath("program/velmora");
        const QString commands = rig_.filePath("program/libvelmora-terminal.so");
        const QString shim = rig_.filePath("program/clock-shim.so");
        constexpr QFile::Permissions kRunnable = QFile::ReadOwner | QFile::WriteOwner
            | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::ExeOther;
        if (!QFile::copy(VELMORA_BINARY, program) || !QFile::setPermissions(program, kRunnable)
            || !QFile::copy(VELMORA_TERMINAL_LIBRARY, commands)
            || !QFile::setPermissions(commands, kRunnable) || !QFile::copy(VELMORA_CLOCK_SHIM, shim)
            || !QFile::setPermissions(shim, kRunnable))
            return "cannot copy velmora, its commands and the clock shim";

        // A person's environment, and nothing of this test's.
        const Expected<QStringList> command = rig_.asProgramUnderTest(
            {"/usr/bin/env", "-i", "PATH=" + rig_.filePath("program") + ":/usr/bin:/bin",
                "HOME=" + home(), "TZ=UTC", "TERM=dumb", "LANG=C.UTF-8",
                "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + rig_.filePath("system_bus_socket"),
                "LD_PRELOAD=" + shim, "VELMORA_VIRTUAL_CLOCK=" + rig_.filePath("virtual-clock"),
                "VELMORA_TRAVELLERS_DIR=" + rig_.filePath("travellers")},
            kPassword);
        if (!command.ok())
            return command.message();
        std::string script = "#!/bin/sh\nexec";
        for (const QString& word : command.value())
            script += " " + Quote(word);
        script += " \"$@\"\n";
        const QString starter = rig_.filePath("bin/as-nobody");
        QFile file(starter);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(script.data(), static_cast<qint64>(script.size()))
                != static_cast<qint64>(script.size()))
            return "cannot write the starter";
        file.close();
        if (!file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return "cannot make the starter runnable";
        return {};
    }

    // What `command`, started as velmora is, printed.
    std::string asNobody(const QStringList& command)
    {
        QProcess process;
        process.start(rig_.filePath("bin/as-nobody"), command);
        if (!process.waitForFinished(60'000) || process.exitCode() != 0)
            return {};
        return process.readAllStandardOutput().toStdString();
    }

    std::unique_ptr<PtySession> session_;
    std::optional<EnvGuard> path_;
    std::int64_t machineGapBefore_ = 0;
    bool running_ = false;
};

// The clock lands on WHEN (after any password), COMMAND reads it from its
// first instruction on, a second slip inside COMMAND moves on from there,
// and when COMMAND ends the clock lands on the real time and COMMAND's
// status is velmora's; neither velmora nor COMMAND holds any right.
TEST_P(SlipFromATerminal, CommandSeesWhenAndTheClockComesBackToTheRealTime)
{
    const Travel& travel = GetParam();
    ASSERT_EQ(up(travel.rule), "") << "refusing to run against the real time service";

    std::string command = "date +%s.%N > \"$HOME/date\"; "
                          "grep -h ^Cap /proc/self/status /proc/$VELMORA_SLIP_HOLDER/status "
                          "> \"$HOME/caps\"; "
                          "grep -c clock-shim /proc/$VELMORA_SLIP_HOLDER/maps > \"$HOME/shim\"; ";
    if (travel.secondSlipInside)
        command += "velmora slip +1d; echo $? > \"$HOME/inner\"; ";
    command += "exit " + std::to_string(kCommandStatus);
    const Ran ran = velmora(
        std::string("slip ") + travel.when + " -- sh -c " + Quote(QString::fromStdString(command)));
    ASSERT_NE(ran.status, -1) << "velmora did not end";
    EXPECT_EQ(ran.status, kCommandStatus) << "COMMAND's status did not pass through";
    EXPECT_EQ(ran.prompts, travel.prompts);
    const std::int64_t ranUs = ran.endedUs - ran.startedUs;

    const std::vector<Landing> landings = rig_.landings();
    ASSERT_EQ(landings.size(), travel.secondSlipInside ? 3u : 2u);
    const Landing& slip = landings.front();
    if (std::string_view(travel.when) == kAmount) {
        // An amount is kept exactly, however long the service took.
        EXPECT_LE(std::llabs(slip.offsetUs() - kAmountUs), kLandingUs)
            << "the slip landed " << slip.offsetUs() - kAmountUs << " us off the amount";
    } else {
        // An instant is reached however long the service's own
        // authorization of the move takes, a whole prompt included.
        EXPECT_LE(std::llabs(slip.atUs - kWhenUs), kLandingUs)
            << "the slip landed " << slip.atUs - kWhenUs << " us off WHEN";
    }
    const std::int64_t read = FromDate(ReadFile(home("date")));
    EXPECT_GE(read, slip.atUs) << "COMMAND started before the slip landed";
    EXPECT_LE(read, slip.atUs + ranUs) << "COMMAND read later than the run allows";
    if (travel.secondSlipInside) {
        EXPECT_EQ(ReadFile(home("inner")), "0\n") << "the slip inside COMMAND failed";
        EXPECT_LE(std::llabs(landings[1].offsetUs() - slip.offsetUs() - kDayUs), kLandingUs)
            << "the slip inside COMMAND did not move a day on";
    }
    EXPECT_LE(std::llabs(landings.back().offsetUs()), kLandingUs)
        << "the way back landed " << landings.back().offsetUs() << " us from the real time";
    EXPECT_LE(std::llabs(offsetUs()), kLandingUs) << "the clock moved after the way back";

    // Confined while it ran: velmora and COMMAND (ten capability sets), and
    // velmora with the shim.
    EXPECT_EQ(NotConfined(ReadFile(home("caps"))), "");
    EXPECT_EQ(Count(ReadFile(home("caps")), "Cap"), 10) << ReadFile(home("caps"));
    EXPECT_NE(ReadFile(home("shim")), "0\n") << "velmora ran without the clock shim";

    EXPECT_EQ(shown().find(kPassword), std::string::npos) << "the password was shown";
    EXPECT_EQ(Count(shown(), "==== AUTHENTICATION COMPLETE ===="), ran.prompts);
    EXPECT_FALSE(QFileInfo::exists(home(".local/state/velmora/slip.record")))
        << "the way back is still on record";
}

INSTANTIATE_TEST_SUITE_P(Terminal, SlipFromATerminal, testing::ValuesIn(kTravels),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::test
