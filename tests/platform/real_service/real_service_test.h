#pragma once
// The fixture every test against the real time service shares: it skips
// where the rig cannot run, starts the rig and the program under test, and
// afterwards checks that the service stayed confined and that this
// machine's clock kept its distance from the boot clock; a failing test
// gets the service's, polkit's, the agents' and the program's logs. It
// judges nothing of the program's results itself.

#include "tests/platform/real_service/machine_clock_check.h"
#include "tests/platform/real_service/real_time_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace velmora::test {

// 4 July 1990, the day the tests travel to: 00:00 UTC, and noon.
inline constexpr std::int64_t kDayUs = 86'400'000'000;
inline constexpr std::int64_t kJuly4th1990Us = 647'049'600'000'000;
inline constexpr std::int64_t kJuly4th1990NoonUs = kJuly4th1990Us + kDayUs / 2;
inline constexpr const char* kJuly4th1990Keys = "07041990";

// How far a setting without a wait may land from where it was aimed: the
// time of one call on a busy machine, generously.
inline constexpr std::int64_t kLandingUs = 200'000;

class RealTimeServiceTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = RealTimeService::whyUnavailable(); !why.empty())
            GTEST_SKIP() << "the real time service cannot run here: " << why;
        machineGapBefore_ = RealTimeService::machineClockGapNs();
        running_ = true;
    }

    void TearDown() override
    {
        if (!running_)
            return;
        StopAndCheckTheMachine(rig_, machineGapBefore_, HasFailure());
    }

    // Starts everything, and the program under test, or fails the test.
    ClockClient* start(Rule rule, Sync sync = Sync::NoSyncService, const ClientSetup& setup = {})
    {
        const std::string problem = rig_.start(rule, sync);
        EXPECT_EQ(problem, "") << "refusing to run against the real time service";
        if (!problem.empty())
            return nullptr;
        const std::string clientProblem = rig_.startClient(setup);
        EXPECT_EQ(clientProblem, "") << "refusing to run the program under test";
        return clientProblem.empty() ? &rig_.client() : nullptr;
    }

    std::int64_t offsetUs() const { return rig_.virtualOffsetNs() / 1000; }

    // A slip lands a whole number of seconds from the real time, on its
    // fraction of a second.
    void expectOnTheRealTimesFraction() const
    {
        const std::int64_t fraction = ((offsetUs() % 1'000'000) + 1'000'000) % 1'000'000;
        EXPECT_LE(std::min(fraction, 1'000'000 - fraction), 1'000)
            << "the slip landed " << fraction << " us away from the real time's fraction";
    }

    RealTimeService rig_{{VELMORA_CLOCK_SHIM, VELMORA_CLOCK_CLIENT, VELMORA_DELAYED_AGENT}};

private:
    std::int64_t machineGapBefore_ = 0;
    bool running_ = false;
};

}  // namespace velmora::test
