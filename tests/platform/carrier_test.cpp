// The carrier of a move, named "pid:start time", runs while that very
// process does: not once it has ended, even before its parent has reaped it
// (a service's process waits so until its reaper gets to it), and not when
// another process has taken its pid over.

#include "platform/process_start_time.h"
#include "platform/timedated_clock.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace velmora {
namespace {

using test::PrintTo;

enum class Process {
    ThisOne,
    RunningChild,
    EndedChildNotReaped,
    ReapedChild,
};

struct CarrierCase {
    const char* name;
    Process process;
    std::uint64_t startTimeOff;  // added to the start time named: another process's
    bool runs;
};

// clang-format off
const CarrierCase kCases[] = {
    {"ThisProcess",             Process::ThisOne,             0, true},
    {"ARunningChild",           Process::RunningChild,        0, true},
    {"AnEndedChildNotReaped",   Process::EndedChildNotReaped, 0, false},
    {"AReapedChild",            Process::ReapedChild,         0, false},
    {"ThePidTakenOverByAnother", Process::ThisOne,            1, false},
};
// clang-format on

class Carrier : public testing::TestWithParam<CarrierCase> {
protected:
    void TearDown() override
    {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
    }

    // The process of the case, as a carrier would name it while it ran.
    std::string carrierOf(Process process)
    {
        if (process == Process::ThisOne)
            return Named(::getpid(), ProcessStartTime());
        child_ = ::fork();
        if (child_ == 0) {
            ::pause();
            ::_exit(0);
        }
        const std::string named = Named(child_, ProcessStartTime(child_));
        if (process == Process::RunningChild)
            return named;
        // Ended, and left unreaped: only waited for.
        ::kill(child_, SIGKILL);
        siginfo_t info{};
        ::waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOWAIT);
        if (process == Process::ReapedChild) {
            ::waitpid(child_, nullptr, 0);
            child_ = -1;
        }
        return named;
    }

    static std::string Named(pid_t pid, std::uint64_t start)
    {
        return std::to_string(pid) + ":" + std::to_string(start);
    }

    pid_t child_ = -1;
};

TEST_P(Carrier, RunsWhileThatVeryProcessRuns)
{
    const CarrierCase& c = GetParam();
    std::string carrier = carrierOf(c.process);
    const std::size_t colon = carrier.find(':');
    carrier = carrier.substr(0, colon + 1)
        + std::to_string(std::stoull(carrier.substr(colon + 1)) + c.startTimeOff);
    ASSERT_NE(carrier.substr(colon + 1), "0") << "no start time to name it by";
    const TimedatedClock clock{QDBusConnection(QString())};
    EXPECT_EQ(clock.carrierRuns(carrier), c.runs) << carrier;
}

INSTANTIATE_TEST_SUITE_P(Process, Carrier, testing::ValuesIn(kCases),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
