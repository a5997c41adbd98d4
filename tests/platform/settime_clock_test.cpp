#include "platform/settime_clock.h"

#include "tests/support/await_clock.h"
#include "tests/support/env_guard.h"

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
constexpr UtcMicros kSummerNoonUtc = 1'719'828'000'250'000;

std::int64_t Micros(const std::timespec& t)
{
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000;
}

// The amount is worked out at the call from the clock's own reading, so the
// clock lands on the instant aimed at, give or take the time between two
// readings of the clock.
TEST_F(SettimeClockTest, SetsTheInstantAimedAtAtTheCall)
{
    int amounts = 0;
    ASSERT_TRUE(test::StepBy(clock, [&] {
        ++amounts;
        return kSummerNoonUtc - clock.readUtc();
    }).ok);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(amounts, 1);
    EXPECT_NEAR(static_cast<double>(Micros(calls[0])), static_cast<double>(kSummerNoonUtc), 1000.0);
}

// A move to an instant passes the instant itself, to the microsecond.
TEST_F(SettimeClockTest, SetsAnInstantAsItIs)
{
    ASSERT_TRUE(test::StepTo(clock, kSummerNoonUtc).ok);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(Micros(calls[0]), kSummerNoonUtc);
}

TEST_F(SettimeClockTest, RefusesAnUnsettableInstantWithoutTheCall)
{
    // The year 1000, by an amount and as an instant.
    for (const Result& result :
        {test::StepBy(clock, [&] { return -30'610'224'000'000'000 - clock.readUtc(); }),
            test::StepTo(clock, -30'610'224'000'000'000)}) {
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.message.find("Demo mode"), std::string::npos);
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(SettimeClockTest, ReportsARefusedCall)
{
    answer = EPERM;
    const Result result = test::StepBy(clock, [] { return 1'000'000; });
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("Demo mode"), std::string::npos);
}

TEST_F(SettimeClockTest, AuthorizationNeedsNothingAndTheSyncIsLeftAlone)
{
    EXPECT_TRUE(test::Authorize(clock).ok);
    const test::SyncReading sync = test::ReadSync(clock);
    EXPECT_TRUE(sync.result.ok);
    EXPECT_FALSE(sync.on);
    EXPECT_TRUE(test::RestoreSync(clock, true).ok);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace velmora
