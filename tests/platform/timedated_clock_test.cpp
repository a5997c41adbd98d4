#include "platform/system_clock.h"
#include "platform/timedated_clock.h"

#include "tests/support/await_clock.h"
#include "tests/support/case_name.h"
#include "tests/support/env_guard.h"
#include "tests/support/fake_time_service.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <vector>

namespace velmora {
namespace {

using test::PrintTo;

using namespace std::chrono_literals;

const QString kService = QStringLiteral("org.freedesktop.timedate1");

// A move of the clock, as the time slip and Back work it out.
constexpr std::int64_t kMoveUs = -1'234'567'890'123;
const Clock::Amount kMove = [] { return kMoveUs; };

// Each test gets a bus of its own with the fake time service (when it asks
// for one) and a connection of the clock to that bus; the log holds what the
// service was asked, with repeated lines folded into one.
class TimedatedClockTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(rig_.startBus(), ""); }

    void startService(const QStringList& switches) { ASSERT_EQ(rig_.startService(switches), ""); }

    TimedatedClock clock(std::chrono::milliseconds syncOffWait = 5s,
        TimedatedClock::Asking asking = TimedatedClock::Asking::Allowed)
    {
        return TimedatedClock(bus_, syncOffWait, asking);
    }

    // Repeated lines folded into one: a call repeated while the service
    // refuses it is one step.
    std::vector<std::string> log() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : rig_.log())
            if (lines.empty() || lines.back() != line)
                lines.push_back(line);
        return lines;
    }

    test::FakeTimeService rig_{
        QStringLiteral("clock-test-%1").arg(reinterpret_cast<quintptr>(this))};
    const QDBusConnection& bus_ = rig_.bus();
};

using Log = std::vector<std::string>;

// The steps of a time slip as the program takes them: authorization (which
// goes to polkit, absent on these buses, so the service's own check
// decides), the sync's state, the sync switched off if it was on, the
// move. The first refusal ends it; syncWasOn says what was read.
struct SlipSteps {
    Result result;
    bool syncWasOn = false;
};

SlipSteps Slip(Clock& clock, const Clock::Amount& move = kMove)
{
    if (Result r = test::Authorize(clock); !r.ok)
        return {r};
    const test::SyncReading sync = test::ReadSync(clock);
    if (!sync.result.ok)
        return {sync.result};
    if (sync.on) {
        if (Result r = test::SwitchSync(clock, false); !r.ok)
            return {r, true};
    }
    return {test::StepBy(clock, move), sync.on};
}

TEST_F(TimedatedClockTest, SwitchesSyncOffWaitsForItSetsAndSwitchesItOnAgain)
{
    test::TzGuard zone("Europe/Berlin");
    startService({"--ntp", "--sync-stop-ms", "300"});
    TimedatedClock clock = this->clock();
    const SlipSteps slip = Slip(clock);
    ASSERT_TRUE(slip.result.ok) << slip.result.message;
    EXPECT_TRUE(slip.syncWasOn);
    ASSERT_TRUE(test::RestoreSync(clock, slip.syncWasOn).ok);
    EXPECT_EQ(log(),
        (Log{
            "SetNTP false interactive -> ok",
            "SetTime -1234567890123 relative interactive -> AutomaticTimeSyncEnabled",
            "SetTime -1234567890123 relative interactive -> ok",
            "SetNTP true interactive -> ok",
        }));
}

// No relative zero goes out ahead of the move: the service answers it
// without asking polkit, so it would authorize nothing.
TEST_F(TimedatedClockTest, WithSyncOffOnlyMovesAndLeavesSyncAlone)
{
    startService({});
    TimedatedClock clock = this->clock();
    const SlipSteps slip = Slip(clock);
    ASSERT_TRUE(slip.result.ok) << slip.result.message;
    EXPECT_FALSE(slip.syncWasOn);
    ASSERT_TRUE(test::RestoreSync(clock, slip.syncWasOn).ok);
    EXPECT_EQ(log(), (Log{"SetTime -1234567890123 relative interactive -> ok"}));
}

// The amount is worked out once, just before the call, and the service
// adds it to the clock when it sets it: the move is relative.
TEST_F(TimedatedClockTest, MovesByTheAmountWorkedOutAtTheCall)
{
    startService({});
    TimedatedClock clock = this->clock();
    int amounts = 0;
    ASSERT_TRUE(test::StepBy(clock, [&] {
        ++amounts;
        return std::int64_t{250'000};
    }).ok);
    EXPECT_EQ(amounts, 1);
    EXPECT_EQ(log(), (Log{"SetTime 250000 relative interactive -> ok"}));
}

// A move to an instant is absolute: the service sets the clock to it when
// it sets it, after any password it asks for, so it cannot land late. The
// service still refuses it while the sync it switched off winds down.
TEST_F(TimedatedClockTest, MovesToAnInstantAbsolutely)
{
    startService({"--ntp", "--sync-stop-ms", "300"});
    TimedatedClock clock = this->clock();
    ASSERT_TRUE(test::SwitchSync(clock, false).ok);
    ASSERT_TRUE(test::StepTo(clock, 2'147'483'647'000'000).ok);
    EXPECT_EQ(log(),
        (Log{"SetNTP false interactive -> ok",
            "SetTime 2147483647000000 absolute interactive -> AutomaticTimeSyncEnabled",
            "SetTime 2147483647000000 absolute interactive -> ok"}));
}

TEST_F(TimedatedClockTest, RefusesAnUnsettableInstantWithoutAsking)
{
    startService({});
    TimedatedClock clock = this->clock();
    // To the year 1000, by an amount and as an instant.
    const Result byAmount
        = test::StepBy(clock, [&] { return -30'610'224'000'000'000 - clock.readUtc(); });
    EXPECT_FALSE(byAmount.ok);
    const Result toInstant = test::StepTo(clock, -30'610'224'000'000'000);
    EXPECT_FALSE(toInstant.ok);
    EXPECT_EQ(toInstant.message, byAmount.message);
    EXPECT_TRUE(log().empty());
}

struct Refusal {
    const char* name;
    QStringList switches;
    const char* says;  // part of the message
    Log calls;
};

// Each refusal in the words of its cause, at the step that meets it; the
// sync, once switched off, is the caller's to switch on again (the
// program puts that on record first).
// clang-format off
const Refusal kRefusals[] = {
    {"SyncSwitchDenied", {"--ntp", "--deny", "SetNTP"}, "Not authorized",
        {"SetNTP false interactive -> AccessDenied"}},
    {"SettingDenied", {"--deny", "SetTime"}, "Not authorized",
        {"SetTime -1234567890123 relative interactive -> AccessDenied"}},
    {"SettingDeniedAfterSyncOff", {"--ntp", "--deny", "SetTime"}, "Not authorized",
        {"SetNTP false interactive -> ok", "SetTime -1234567890123 relative interactive -> AccessDenied"}},
    {"SyncStaysOn", {"--ntp", "--sync-stop-ms", "600000"}, "Time synchronisation",
        {"SetNTP false interactive -> ok",
            "SetTime -1234567890123 relative interactive -> AutomaticTimeSyncEnabled"}},
    {"SyncOnElsewhere", {"--other-sync"}, "Time synchronisation",
        {"SetTime -1234567890123 relative interactive -> AutomaticTimeSyncEnabled"}},
    {"NoServiceManager", {"--no-service-manager"}, "cannot reach systemd", {}},
};
// clang-format on

class TimedatedClockRefusal : public TimedatedClockTest,
                              public testing::WithParamInterface<Refusal> { };

TEST_P(TimedatedClockRefusal, SaysWhyInOneLine)
{
    test::TzGuard zone("Europe/Berlin");
    startService(GetParam().switches);
    TimedatedClock clock = this->clock(300ms);
    const Result result = Slip(clock).result;
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find(GetParam().says), std::string::npos) << result.message;
    EXPECT_LE(result.message.size(), Clock::kMessageLength) << result.message;
    EXPECT_EQ(log(), GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(Clock, TimedatedClockRefusal, testing::ValuesIn(kRefusals),
    [](const auto& info) { return std::string(info.param.name); });

struct NoAsking {
    const char* name;
    QStringList switches;
    const char* says;  // part of the message; none: the slip and its return succeed
    Log calls;
};

// Without asking, no call lets the service put up a prompt (neither its
// argument nor the message's flag): where a password would be needed the
// slip is refused at once, instead of waiting for an answer nobody gives;
// where none is, it goes as ever.
// clang-format off
const NoAsking kNoAsking[] = {
    {"SyncSwitchNeedsAPassword", {"--ntp", "--auth-delay-ms", "600000"}, "asking for one is off",
        {"SetNTP false non-interactive -> InteractiveAuthorizationRequired"}},
    {"MoveNeedsAPassword", {"--auth-delay-ms", "600000"}, "asking for one is off",
        {"SetTime -1234567890123 relative non-interactive -> InteractiveAuthorizationRequired"}},
    {"MoveDenied", {"--deny", "SetTime"}, "Not authorized to set the clock",
        {"SetTime -1234567890123 relative non-interactive -> AccessDenied"}},
    {"AllowedWithoutAPassword", {"--ntp"}, nullptr,
        {"SetNTP false non-interactive -> ok", "SetTime -1234567890123 relative non-interactive -> ok",
            "SetNTP true non-interactive -> ok"}},
};
// clang-format on

class TimedatedClockNoAsking : public TimedatedClockTest,
                               public testing::WithParamInterface<NoAsking> { };

TEST_P(TimedatedClockNoAsking, NeverLetsTheServiceAsk)
{
    test::TzGuard zone("Europe/Berlin");
    startService(GetParam().switches);
    TimedatedClock clock = this->clock(5s, TimedatedClock::Asking::Never);
    const SlipSteps slip = Slip(clock);
    if (!GetParam().says) {
        ASSERT_TRUE(slip.result.ok) << slip.result.message;
        ASSERT_TRUE(test::RestoreSync(clock, slip.syncWasOn).ok);
    } else {
        EXPECT_FALSE(slip.result.ok);
        EXPECT_NE(slip.result.message.find(GetParam().says), std::string::npos)
            << slip.result.message;
        EXPECT_LE(slip.result.message.size(), Clock::kMessageLength) << slip.result.message;
    }
    EXPECT_EQ(log(), GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(Clock, TimedatedClockNoAsking, testing::ValuesIn(kNoAsking),
    [](const auto& info) { return std::string(info.param.name); });

// The time the user takes at the service's own prompt passes while the
// call is pending: the thread goes on (a timer fires meanwhile), and no
// time limit of ours cuts the prompt off.
TEST_F(TimedatedClockTest, APendingPromptHoldsNothingAndIsWaitedFor)
{
    test::TzGuard zone("Europe/Berlin");
    startService({"--auth-delay-ms", "1500"});
    TimedatedClock clock = this->clock();
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(100);
    QElapsedTimer setting;
    setting.start();
    bool returned = false;
    std::optional<Result> answer;
    clock.stepBy(kMove, [&](const Result& r) { answer = r; });
    returned = true;
    EXPECT_FALSE(answer) << "answered before polkit did";
    const Result result = test::Await<Result>([&](auto done) {
        QTimer* poll = new QTimer(&ticker);
        QObject::connect(poll, &QTimer::timeout, [&answer, done, poll] {
            if (answer) {
                poll->stop();
                done(*answer);
            }
        });
        poll->start(10);
    });
    EXPECT_TRUE(returned);
    EXPECT_TRUE(result.ok) << result.message;
    EXPECT_GE(setting.elapsed(), 1500);
    EXPECT_GE(ticks, 5) << "the thread was held while the prompt was open";
}

// Switching the sync on again can fail after the clock is right: the words
// say what is left to do.
TEST_F(TimedatedClockTest, ASyncLeftOffSaysSoInOneLine)
{
    startService({"--deny", "SetNTP"});
    TimedatedClock clock = this->clock();
    const Result result = test::RestoreSync(clock, true);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("still off"), std::string::npos) << result.message;
    EXPECT_LE(result.message.size(), Clock::kMessageLength) << result.message;
}

TEST_F(TimedatedClockTest, MissingServiceOrBusIsARefusal)
{
    for (TimedatedClock* clock : {new TimedatedClock(this->clock()),
             new TimedatedClock(QDBusConnection(QStringLiteral("no-such-bus")))}) {
        EXPECT_FALSE(clock->isAvailable(5s));
        const Result result = Slip(*clock).result;
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.message.find("cannot be reached"), std::string::npos) << result.message;
        EXPECT_LE(result.message.size(), Clock::kMessageLength) << result.message;
        delete clock;
    }
}

// A process with the capability to set the clock still sets it through the time
// service when start-up found one on the bus, since only the service writes
// the hardware clock as well; clock_settime (here a recorder) only where
// there was none. What start-up found holds: nothing is asked again.
class ServiceFirstClockTest : public TimedatedClockTest {
protected:
    ServiceFirstClock clock(TimeServicePresence presence)
    {
        return ServiceFirstClock(SettimeClock([this](const std::timespec& when) {
            settimeCalls.push_back(when);
            return 0;
        }),
            TimedatedClockTest::clock(), presence);
    }
    TimeServicePresence presenceAtStartup() { return FindTimeService(bus_, 5s); }

    std::vector<std::timespec> settimeCalls;
    test::TzGuard zone{"Europe/Berlin"};
};

TEST_F(ServiceFirstClockTest, SetsThroughTheServiceWhereThereIsOne)
{
    startService({"--ntp"});
    ServiceFirstClock clock = this->clock(presenceAtStartup());
    const SlipSteps slip = Slip(clock);
    ASSERT_TRUE(slip.result.ok) << slip.result.message;
    EXPECT_TRUE(slip.syncWasOn);
    ASSERT_TRUE(test::RestoreSync(clock, slip.syncWasOn).ok);
    EXPECT_TRUE(settimeCalls.empty());
    EXPECT_EQ(log(),
        (Log{"SetNTP false interactive -> ok", "SetTime -1234567890123 relative interactive -> ok",
            "SetNTP true interactive -> ok"}));
}

TEST_F(ServiceFirstClockTest, SetsItselfWithoutAService)
{
    ServiceFirstClock clock = this->clock(presenceAtStartup());
    const std::int64_t to = 1'719'828'000'250'000;  // 1 July 2024, 10:00:00.25 UTC
    const SlipSteps slip = Slip(clock, [&] { return to - clock.readUtc(); });
    ASSERT_TRUE(slip.result.ok) << slip.result.message;
    EXPECT_FALSE(slip.syncWasOn);
    EXPECT_TRUE(test::RestoreSync(clock, slip.syncWasOn).ok);
    ASSERT_EQ(settimeCalls.size(), 1u);
    EXPECT_EQ(settimeCalls[0].tv_sec, 1719828000);
}

struct WayDecidedCase {
    const char* name;
    TimeServicePresence atStartup;
    bool serviceLater;  // whether a service is on the bus at Start
    bool setsItself;  // clock_settime, rather than the service
};

// clang-format off
const WayDecidedCase kWaysDecided[] = {
    // A service that came after start-up is not asked: the process kept
    // its capability for clock_settime.
    {"AbsentThenStarted", TimeServicePresence::Absent, true, true},
    // One that has gone is not replaced by clock_settime behind the
    // user's back: the move fails and says so.
    {"OnBusThenGone", TimeServicePresence::OnBus, false, false},
    // A bus that could not tell at start-up counts as a service.
    {"UnknownThenStarted", TimeServicePresence::Unknown, true, false},
};
// clang-format on

class ServiceFirstClockDecided : public ServiceFirstClockTest,
                                 public testing::WithParamInterface<WayDecidedCase> { };

TEST_P(ServiceFirstClockDecided, KeepsTheWayFoundAtStartup)
{
    const WayDecidedCase& c = GetParam();
    if (c.serviceLater)
        startService({});
    ServiceFirstClock clock = this->clock(c.atStartup);
    const Result result = test::StepBy(clock, kMove);
    EXPECT_EQ(settimeCalls.size(), c.setsItself ? 1u : 0u);
    EXPECT_EQ(result.ok, c.setsItself || c.serviceLater) << result.message;
    if (c.setsItself) {
        EXPECT_TRUE(log().empty()) << "the service was asked after all";
    } else if (c.serviceLater) {
        EXPECT_EQ(log(), (Log{"SetTime -1234567890123 relative interactive -> ok"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Clock, ServiceFirstClockDecided, testing::ValuesIn(kWaysDecided),
    [](const auto& info) { return std::string(info.param.name); });

struct SyncStateCase {
    const char* name;
    std::optional<QStringList> service;  // its switches; none: no service
    std::optional<bool> synchronized;
};

// clang-format off
const SyncStateCase kSyncStates[] = {
    {"NoService", std::nullopt, std::nullopt},
    {"NotSynchronized", QStringList{"--ntp"}, false},
    {"Synchronized", QStringList{"--ntp", "--synchronized"}, true},
};
// clang-format on

class ClockSynchronizedTest : public TimedatedClockTest,
                              public testing::WithParamInterface<SyncStateCase> { };

TEST_P(ClockSynchronizedTest, ReadsWhatTheServiceSaysAndNothingWithoutIt)
{
    if (GetParam().service)
        startService(*GetParam().service);
    EXPECT_EQ(ClockSynchronized(bus_), GetParam().synchronized);
    EXPECT_TRUE(log().empty()) << "reading it called a method";
}

INSTANTIATE_TEST_SUITE_P(Clock, ClockSynchronizedTest, testing::ValuesIn(kSyncStates),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
