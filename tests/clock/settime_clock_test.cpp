#include "platform/settime_clock.h"

#include "tests/clock/tz_guard.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace velmora {
namespace {

// Records what would have been passed to clock_settime and answers with a
// chosen errno value; the real clock is never touched.
class SettimeClockTest : public testing::Test {
protected:
    SettimeClock clock{[this](const std::timespec& when) {
        calls.push_back(when);
        return answer;
    }};
    std::vector<std::timespec> calls;
    int answer = 0;
    test::TzGuard zone{"Europe/Berlin"};
};

// 1 July 2024, 12:00:00.25 local summer time is 10:00:00.25 UTC.
constexpr DateValue kSummerNoon = 45474.5 + 0.25 / 86400;

TEST_F(SettimeClockTest, SetsTheUtcInstantOfTheLocalValue)
{
    ASSERT_TRUE(clock.setLocal(kSummerNoon).ok);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].tv_sec, 1719828000);
    EXPECT_EQ(calls[0].tv_nsec, 250'000'000);
}

TEST_F(SettimeClockTest, RefusesAnUnsettableDateWithoutTheCall)
{
    const ClockResult result = clock.setLocal(-328716.5);  // the year 1000
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("Demo mode"), std::string::npos);
    EXPECT_TRUE(calls.empty());
}

TEST_F(SettimeClockTest, ReportsARefusedCall)
{
    answer = EPERM;
    const ClockResult result = clock.setLocal(kSummerNoon);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("Demo mode"), std::string::npos);
}

TEST_F(SettimeClockTest, AcquireNeedsNothingAndLeavesSyncAlone)
{
    bool syncWasOn = true;
    EXPECT_TRUE(clock.acquire(syncWasOn).ok);
    EXPECT_FALSE(syncWasOn);
    EXPECT_TRUE(clock.restoreSync(true).ok);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace velmora
