// Velmora's clock path against the real systemd time service and polkit on
// a private system bus (see real_time_service.h). This machine's clock is
// never set: the service has no capability and its clock calls go to the
// shim, which each test checks before it starts, and each test checks
// afterwards that the machine's clock kept its distance from the boot clock.

#include "platform/sync_services.h"
#include "tests/platform/real_service/real_service_test.h"
#include "tests/support/case_name.h"

#include <QCoreApplication>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>

namespace velmora::test {
namespace {

using test::PrintTo;

using namespace std::chrono_literals;

constexpr auto kUserTakes = 4s;  // the time the user takes at the password prompt

TEST_F(RealTimeServiceTest, TheProgramReadsTheVirtualClock)
{
    ClockClient* client = start(Rule::Allow);
    ASSERT_TRUE(client);
    rig_.setVirtualOffsetNs(kDayUs * 1000);
    const std::int64_t before = rig_.virtualNowUs();
    const std::int64_t read = client->nowUs();
    const std::int64_t after = rig_.virtualNowUs();
    EXPECT_GE(read, before);
    EXPECT_LE(read, after);
}

TEST_F(RealTimeServiceTest, AnAllowedSettingLandsWhereItWasAimed)
{
    ClockClient* client = start(Rule::Allow);
    ASSERT_TRUE(client);
    const ClientAnswer authorized = client->authorize();
    ASSERT_TRUE(authorized.ok) << authorized.value;
    const ClientAnswer sync = client->readSync();
    ASSERT_TRUE(sync.ok) << sync.value;
    EXPECT_EQ(sync.value, "0") << "no sync service, so the sync was not on";
    const ClientAnswer set = client->setUtc(kJuly4th1990NoonUs);
    ASSERT_TRUE(set.ok) << set.value;
    EXPECT_NEAR(rig_.virtualNowUs(), kJuly4th1990NoonUs, kLandingUs);
}

class TimeSlipWithoutAWait : public RealTimeServiceTest {
protected:
    // Slips to 4 July 1990 and goes back; how far Back missed the real time.
    std::optional<std::int64_t> slipAndBack()
    {
        ClockClient* client = start(Rule::Allow);
        if (!client)
            return std::nullopt;
        const ClientAnswer slip = client->ask(std::string("slip ") + kJuly4th1990Keys);
        EXPECT_TRUE(slip.ok) << slip.value;
        const std::int64_t there = rig_.virtualNowUs();
        EXPECT_GE(there, kJuly4th1990Us);
        EXPECT_LT(there, kJuly4th1990Us + kDayUs);
        const ClientAnswer back = client->ask("back");
        EXPECT_TRUE(back.ok) << back.value;
        if (!slip.ok || !back.ok)
            return std::nullopt;
        return offsetUs();
    }
};

TEST_F(TimeSlipWithoutAWait, BackReturnsToTheRealTimeToTheSecond)
{
    const std::optional<std::int64_t> missed = slipAndBack();
    ASSERT_TRUE(missed);
    EXPECT_LT(std::llabs(*missed), 1'000'000 + kLandingUs) << "Back missed the real time";
}

// The real time is kept to the fraction of a second across the slip.
TEST_F(TimeSlipWithoutAWait, BackReturnsToTheRealTime)
{
    const std::optional<std::int64_t> missed = slipAndBack();
    ASSERT_TRUE(missed);
    EXPECT_LT(std::llabs(*missed), kLandingUs) << "Back missed the real time";
}

// Every way polkit can say no: a rule, no rule and nobody to ask, the user
// cancelling the prompt.
struct Refusal {
    const char* name;
    Rule rule;
    bool agentCancels;  // else no agent at all
};

// clang-format off
const Refusal kRefusals[] = {
    {"DeniedByARule", Rule::Deny, false},
    {"NoRuleAndNoAgent", Rule::Default, false},
    {"PromptCancelled", Rule::AskEachTime, true},
};
// clang-format on

class RealServiceRefusal : public RealTimeServiceTest, public testing::WithParamInterface<Refusal> {
protected:
    ClockClient* start()
    {
        ClockClient* client = RealTimeServiceTest::start(GetParam().rule);
        if (client && GetParam().agentCancels) {
            EXPECT_EQ(rig_.startAgent(0ms, false), "");
        }
        return client;
    }
};

TEST_P(RealServiceRefusal, ARefusedSlipChangesNothingAndSaysWhy)
{
    ClockClient* client = start();
    ASSERT_TRUE(client);
    const ClientAnswer set = client->setUtc(kJuly4th1990NoonUs);
    EXPECT_FALSE(set.ok);
    EXPECT_NE(set.value.find("Not authorized"), std::string::npos) << set.value;
    const ClientAnswer slip = client->ask(std::string("slip ") + kJuly4th1990Keys);
    EXPECT_FALSE(slip.ok);
    EXPECT_NE(slip.value.find("Not authorized"), std::string::npos) << slip.value;
    EXPECT_EQ(offsetUs(), 0) << "the virtual clock moved";
}

// polkit is asked directly, so the refusal comes before the present is
// read, the sync switched or the clock moved.
TEST_P(RealServiceRefusal, AuthorizationIsRefusedBeforeAnythingIsSet)
{
    ClockClient* client = start();
    ASSERT_TRUE(client);
    const ClientAnswer authorized = client->authorize();
    EXPECT_FALSE(authorized.ok) << "authorized without any authorization";
    EXPECT_NE(authorized.value.find("Not authorized"), std::string::npos) << authorized.value;
    EXPECT_EQ(offsetUs(), 0) << "the virtual clock moved";
}

INSTANTIATE_TEST_SUITE_P(Clock, RealServiceRefusal, testing::ValuesIn(kRefusals),
    [](const auto& info) { return std::string(info.param.name); });

// A password prompt that the user answers after 4 s, under the service's
// own policy (ask an administrator, keep the answer for a while).
class SlowAuthorization : public RealTimeServiceTest {
protected:
    ClockClient* start(Rule rule)
    {
        ClockClient* client = RealTimeServiceTest::start(rule);
        if (client) {
            EXPECT_EQ(rig_.startAgent(kUserTakes, true), "");
        }
        return client;
    }
};

// The clock is moved by a relative setting, and the service adds it to
// the clock when it sets it, after the prompt: the amount, worked out
// before the call, lands the time the user took later than it would have.
TEST_F(SlowAuthorization, TheMoveWaitsForTheUserAndIsAddedWhenTheClockIsSet)
{
    ClockClient* client = start(Rule::Default);
    ASSERT_TRUE(client);
    const ClientAnswer set = client->setUtc(kJuly4th1990NoonUs);
    ASSERT_TRUE(set.ok) << set.value;
    EXPECT_GE(set.took, kUserTakes) << "the setting did not wait for the prompt";
    EXPECT_NE(rig_.agentOutput().indexOf("begin org.freedesktop.timedate1.set-time"), -1);
    const std::int64_t tookUs
        = std::chrono::duration_cast<std::chrono::microseconds>(set.took).count();
    EXPECT_NEAR(rig_.virtualNowUs(), kJuly4th1990NoonUs + tookUs, kLandingUs);
}

// Under the service's own policy the authorization is kept: the prompt
// comes when polkit is asked directly, and the move finds it kept.
TEST_F(SlowAuthorization, AuthorizationTakesTheWaitAndTheMoveNone)
{
    ClockClient* client = start(Rule::Default);
    ASSERT_TRUE(client);
    const ClientAnswer authorized = client->authorize();
    ASSERT_TRUE(authorized.ok) << authorized.value;
    EXPECT_GE(authorized.took, kUserTakes) << "asking polkit did not bring up the prompt";
    const ClientAnswer set = client->setUtc(kJuly4th1990NoonUs);
    ASSERT_TRUE(set.ok) << set.value;
    EXPECT_LT(set.took, kUserTakes) << "the setting waited for a second prompt";
    EXPECT_NEAR(rig_.virtualNowUs(), kJuly4th1990NoonUs, kLandingUs);
}

// The time slip after a 4-s prompt lands on the destination at the real
// time's fraction of a second (a whole number of seconds from it), and
// Back on the kept real time.
TEST_F(SlowAuthorization, TheSlipLandsOnTheDestinationAndBackOnTheRealTime)
{
    ClockClient* client = start(Rule::Default);
    ASSERT_TRUE(client);
    const ClientAnswer slip = client->ask(std::string("slip ") + kJuly4th1990Keys);
    ASSERT_TRUE(slip.ok) << slip.value;
    EXPECT_GE(slip.took, kUserTakes) << "no prompt at the slip";
    const std::int64_t there = rig_.virtualNowUs();
    EXPECT_GE(there, kJuly4th1990Us - kDayUs);  // 4 July in the client's own zone
    EXPECT_LT(there, kJuly4th1990Us + kDayUs);
    expectOnTheRealTimesFraction();
    const ClientAnswer back = client->ask("back");
    ASSERT_TRUE(back.ok) << back.value;
    EXPECT_LE(std::llabs(offsetUs()), 1'000) << "Back landed " << -offsetUs() << " us behind";
}

// With a prompt at every question (polkit asked, then the service's own
// check), Back still lands on the kept real time: its move is relative.
TEST_F(SlowAuthorization, BackAfterSlowPromptsLandsOnTheRealTime)
{
    ClockClient* client = start(Rule::AskEachTime);
    ASSERT_TRUE(client);
    const ClientAnswer slip = client->ask(std::string("slip ") + kJuly4th1990Keys);
    ASSERT_TRUE(slip.ok) << slip.value;
    const ClientAnswer back = client->ask("back");
    ASSERT_TRUE(back.ok) << back.value;
    EXPECT_LE(std::llabs(offsetUs()), 1'000) << "Back landed " << -offsetUs() << " us behind";
}

// polkit's own text agent, started by the program on the terminal it was
// started from, and the user at that terminal, who types a password at
// every prompt after 4 s. polkit's agent helper checks the password through
// PAM in the program's mount namespace, where one password is correct.
class TextAgentAtTheTerminal : public RealTimeServiceTest {
protected:
    static constexpr const char* kPassword = "88-miles-per-hour";

    // The program under test with its text agent registered, or null.
    ClockClient* startOnTerminal(Rule rule)
    {
        EXPECT_TRUE(terminal_.ok());
        ClockClient* client
            = start(rule, Sync::NoSyncService, {false, &terminal_, std::string(kPassword)});
        terminal_.releaseSlave();
        if (!client)
            return nullptr;
        const ClientAnswer agent = client->ask("textagent");
        EXPECT_TRUE(agent.ok) << agent.value;
        return agent.ok ? client : nullptr;
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "--- the terminal\n" << transcript_ << "\n";
        RealTimeServiceTest::TearDown();
    }

    static int Count(const std::string& text, const std::string& part)
    {
        int count = 0;
        for (std::size_t at = text.find(part); at != std::string::npos;
             at = text.find(part, at + 1))
            ++count;
        return count;
    }

    PseudoTerminal terminal_;
    std::string transcript_;
};

struct TypedPassword {
    const char* name;
    const char* typed;
    bool authorizes;
    const char* terminalSays;
};

// clang-format off
const TypedPassword kTypedPasswords[] = {
    {"CorrectPassword", "88-miles-per-hour", true, "==== AUTHENTICATION COMPLETE ===="},
    {"WrongPassword", "88-miles-per-day", false, "==== AUTHENTICATION FAILED ===="},
};
// clang-format on

class TextAgentPassword : public TextAgentAtTheTerminal,
                          public testing::WithParamInterface<TypedPassword> { };

// The prompt comes up on the terminal for setting the time, the password
// is typed after 4 s without being shown, and the program has polkit's
// answer; nothing is set by asking.
TEST_P(TextAgentPassword, ThePasswordTypedAtTheTerminalDecides)
{
    ClockClient* client = startOnTerminal(Rule::AskEachTime);
    ASSERT_TRUE(client);
    Typist user(terminal_, kUserTakes, {GetParam().typed});
    const ClientAnswer authorized = client->authorize();
    user.stop();
    transcript_ = user.transcript();
    EXPECT_EQ(authorized.ok, GetParam().authorizes) << authorized.value;
    if (!GetParam().authorizes) {
        EXPECT_NE(authorized.value.find("Not authorized"), std::string::npos) << authorized.value;
    }
    EXPECT_GE(authorized.took, kUserTakes) << "answered before the password was typed";
    EXPECT_EQ(user.typed(), 1);
    EXPECT_NE(transcript_.find("==== AUTHENTICATING FOR org.freedesktop.timedate1.set-time ===="),
        std::string::npos);
    EXPECT_NE(transcript_.find(GetParam().terminalSays), std::string::npos);
    EXPECT_EQ(transcript_.find(GetParam().typed), std::string::npos) << "the password was shown";
    EXPECT_EQ(offsetUs(), 0) << "the virtual clock moved";
}

INSTANTIATE_TEST_SUITE_P(Clock, TextAgentPassword, testing::ValuesIn(kTypedPasswords),
    [](const auto& info) { return std::string(info.param.name); });

// A password at every question (polkit asked first, then the service's own
// check), each typed after 4 s: the slip lands on the destination at the
// real time's fraction of a second, and Back on the kept real time.
TEST_F(TextAgentAtTheTerminal, PasswordsTypedLateCostTheSlipAndBackNothing)
{
    ClockClient* client = startOnTerminal(Rule::AskEachTime);
    ASSERT_TRUE(client);
    Typist user(terminal_, kUserTakes, {kPassword});
    const ClientAnswer slip = client->ask(std::string("slip ") + kJuly4th1990Keys);
    ASSERT_TRUE(slip.ok) << slip.value;
    const int slipPrompts = user.typed();
    EXPECT_GE(slipPrompts, 2) << "not asked at the slip";
    const std::int64_t there = rig_.virtualNowUs();
    EXPECT_GE(there, kJuly4th1990Us);
    EXPECT_LT(there, kJuly4th1990Us + kDayUs);
    expectOnTheRealTimesFraction();
    const ClientAnswer back = client->ask("back");
    ASSERT_TRUE(back.ok) << back.value;
    EXPECT_GT(user.typed(), slipPrompts) << "not asked at Back";
    EXPECT_LE(std::llabs(offsetUs()), 1'000) << "Back landed " << -offsetUs() << " us behind";
    user.stop();
    transcript_ = user.transcript();
    EXPECT_EQ(Count(transcript_, "==== AUTHENTICATION COMPLETE ===="), user.typed());
}

// Where another agent already answers for the process, the text agent
// steps aside and says why, and the other one goes on answering.
TEST_F(TextAgentAtTheTerminal, AnAgentAlreadyThereKeepsAnswering)
{
    ASSERT_TRUE(start(Rule::Default, Sync::NoSyncService, {false, &terminal_, kPassword}));
    terminal_.releaseSlave();
    ASSERT_EQ(rig_.startAgent(0ms, true), "");
    ClockClient& client = rig_.client();
    const ClientAnswer agent = client.ask("textagent");
    EXPECT_FALSE(agent.ok);
    EXPECT_NE(agent.value.find("already exists"), std::string::npos) << agent.value;
    const ClientAnswer authorized = client.authorize();
    EXPECT_TRUE(authorized.ok) << authorized.value;
    EXPECT_NE(rig_.agentOutput().indexOf("begin org.freedesktop.timedate1.set-time"), -1);
}

// Told never to ask, the program lets neither polkit nor the service put up
// a prompt, even with an agent there that would answer yes at once: it is
// refused at once where a password would be needed, and goes on where the
// rules need none.
struct NoAsking {
    const char* name;
    Rule rule;
    const char* says;  // part of the refusal; none: the slip and Back succeed
};

// clang-format off
const NoAsking kNoAsking[] = {
    {"PasswordKept", Rule::Default, "asking for one is off"},
    {"PasswordEachTime", Rule::AskEachTime, "asking for one is off"},
    {"DeniedByARule", Rule::Deny, "Not authorized to set the clock"},
    {"AllowedByARule", Rule::Allow, nullptr},
};
// clang-format on

class RealServiceNoAsking : public RealTimeServiceTest,
                            public testing::WithParamInterface<NoAsking> { };

TEST_P(RealServiceNoAsking, NothingAsksForAPassword)
{
    ClockClient* client = start(GetParam().rule, Sync::NoSyncService, {true, nullptr, {}});
    ASSERT_TRUE(client);
    ASSERT_EQ(rig_.startAgent(0ms, true), "");
    if (!GetParam().says) {
        const ClientAnswer slip = client->ask(std::string("slip ") + kJuly4th1990Keys);
        ASSERT_TRUE(slip.ok) << slip.value;
        EXPECT_NE(offsetUs(), 0);
        const ClientAnswer back = client->ask("back");
        ASSERT_TRUE(back.ok) << back.value;
        EXPECT_LE(std::llabs(offsetUs()), 1'000) << "Back landed " << -offsetUs() << " us behind";
    } else {
        for (const ClientAnswer& answer : {client->authorize(), client->setUtc(kJuly4th1990NoonUs),
                 client->ask(std::string("slip ") + kJuly4th1990Keys)}) {
            EXPECT_FALSE(answer.ok);
            EXPECT_NE(answer.value.find(GetParam().says), std::string::npos) << answer.value;
        }
        EXPECT_EQ(offsetUs(), 0) << "the virtual clock moved";
    }
    EXPECT_EQ(rig_.agentOutput().indexOf("begin"), -1) << "a prompt was put up";
}

INSTANTIATE_TEST_SUITE_P(Clock, RealServiceNoAsking, testing::ValuesIn(kNoAsking),
    [](const auto& info) { return std::string(info.param.name); });

// What `velmora status` reports answers on the rig's bus: the time service
// and polkit, but no systemd, so which sync service runs is not known.
TEST_F(RealTimeServiceTest, TheServicesThatAnswerAreReported)
{
    ASSERT_EQ(rig_.start(Rule::Allow), "");
    const SyncServicesReport report = ReadSyncServices(rig_.bus(), {}, 30s);
    EXPECT_TRUE(report.timeService);
    EXPECT_TRUE(report.polkit);
    EXPECT_FALSE(report.serviceManager);
    EXPECT_TRUE(report.running.empty());
}

// With the machine's usual sync services but no service manager to ask
// about them, the service cannot say whether the sync is on.
TEST_F(RealTimeServiceTest, WithoutAServiceManagerTheProgramSaysSo)
{
    ClockClient* client = start(Rule::Allow, Sync::NoServiceManager);
    ASSERT_TRUE(client);
    const ClientAnswer slip = client->ask(std::string("slip ") + kJuly4th1990Keys);
    EXPECT_FALSE(slip.ok);
    EXPECT_NE(slip.value.find("cannot reach systemd"), std::string::npos) << slip.value;
    EXPECT_EQ(offsetUs(), 0);
}

}  // namespace
}  // namespace velmora::test
