// A move still in flight when the program dies, against the real systemd
// time service and polkit (see real_time_service.h). Under a rule that asks
// for a password at every question, each move waits in the service for its
// answer, and the service carries it out whenever the answer comes, also
// after the program that asked for it has gone. The program is killed while
// the slip's or Back's move waits; a new start with the same state
// directory must send no move of its own while the old one may still land,
// and must leave the clock on the real time and no record behind, however
// the orphaned request ends: answered late, cancelled, or never answered.

#include "core/recovery/recovery_record.h"
#include "platform/process_start_time.h"
#include "tests/platform/real_service/real_service_test.h"
#include "tests/support/case_name.h"

#include <QDeadlineTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

namespace velmora::test {
namespace {

using test::PrintTo;

using namespace std::chrono_literals;

// Generous bounds: only a hung program or service takes this long. The
// service gives up an unanswered request when it exits idle, 30 s after its
// last call.
constexpr auto kStepWithin = 60s;
constexpr auto kGivesUpWithin = 120s;
// The new start is watched through this many looks at the record before the
// orphaned request is answered: it waits through every one.
constexpr int kLooksWhileWaiting = 3;

enum class Orphaned { SlipsMove, BacksMove };
enum class Fate { AnsweredLate, Cancelled, NeverAnswered };

struct InFlight {
    const char* name;
    Orphaned move;
    Fate fate;
    // What the new start finds once nothing can land any more: the clock
    // right already, or away.
    const char* finds;
};

// clang-format off
const InFlight kInFlight[] = {
    {"BacksMoveAnsweredLate",  Orphaned::BacksMove, Fate::AnsweredLate,  "right"},
    {"SlipsMoveAnsweredLate",  Orphaned::SlipsMove, Fate::AnsweredLate,  "away"},
    {"BacksMoveCancelled",     Orphaned::BacksMove, Fate::Cancelled,     "away"},
    {"SlipsMoveCancelled",     Orphaned::SlipsMove, Fate::Cancelled,     "right"},
    {"BacksMoveNeverAnswered", Orphaned::BacksMove, Fate::NeverAnswered, "away"},
};
// clang-format on

class MoveInFlight : public RealTimeServiceTest, public testing::WithParamInterface<InFlight> {
protected:
    static ClientSetup Keeping()
    {
        ClientSetup setup;
        setup.keepsRecord = true;
        return setup;
    }

    // The first program slips, and for Back's move goes back, every prompt
    // answered at once by the user's agent, until the move to be orphaned
    // waits in the service for its answer; then it is killed outright.
    void orphanTheMove(ClockClient& first, PolkitAgent& user)
    {
        const bool back = GetParam().move == Orphaned::BacksMove;
        first.send(std::string("slip ") + kJuly4th1990Keys);
        bool backSent = false;
        bool moving = false;  // the errand to orphan has come to its move
        // What the program has said so far: its move is named before the
        // service asks polkit about it.
        const auto listen = [&] {
            while (const std::optional<std::string> line = first.nextLine(0ms)) {
                if (ClockClient::IsNote(*line)) {
                    moving = moving || (*line == "# step Moving" && (backSent || !back));
                    continue;
                }
                const ClientAnswer done = ClockClient::AnswerOf(*line);
                ASSERT_TRUE(done.ok) << done.value;
                ASSERT_TRUE(back && !backSent) << "the move ended before the program was killed";
                first.send("back");
                backSent = true;
            }
        };
        const QDeadlineTimer deadline(kStepWithin);
        while (!deadline.hasExpired()) {
            ASSERT_NO_FATAL_FAILURE(listen());
            const QString asked = user.nextLine(50ms);
            if (!asked.startsWith(QLatin1String("begin ")))
                continue;
            ASSERT_NO_FATAL_FAILURE(listen());
            if (!moving) {
                user.cue(true);
                continue;
            }
            // The service itself asks polkit about a move.
            EXPECT_EQ(asked.section(' ', 3).toLongLong(), rig_.servicePid()) << asked.toStdString();
            rig_.killClient();
            return;
        }
        FAIL() << "the move never came to wait for its answer";
    }

    // What the agent says of the answer it was cued to give: polkit's
    // refusal of it, or that it was given.
    static QString answerOf(PolkitAgent& agent)
    {
        for (QString line; !(line = agent.nextLine(kStepWithin)).isEmpty();) {
            if (line.startsWith(QLatin1String("answered"))
                || line.startsWith(QLatin1String("response refused")))
                return line;
        }
        return QStringLiteral("(no answer)");
    }

    // Whether the process a record names ("pid:start time") still runs.
    static bool carrierRuns(const std::string& carrier)
    {
        const std::size_t colon = carrier.find(':');
        const pid_t pid = std::atoi(carrier.substr(0, colon).c_str());
        return pid > 0 && std::to_string(ProcessStartTime(pid)) == carrier.substr(colon + 1);
    }

    std::optional<RecoveryRecord> record() const
    {
        QFile file(rig_.recordFile());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const Expected<RecoveryRecord> parsed = ParseRecord(file.readAll().toStdString());
        EXPECT_TRUE(parsed.ok()) << parsed.message();
        return parsed.ok() ? std::optional(parsed.value()) : std::nullopt;
    }
};

TEST_P(MoveInFlight, TheNextStartWaitsForItAndEndsOnTheRealTime)
{
    const InFlight& c = GetParam();
    ClockClient* first = start(Rule::AskEachTime, Sync::NoSyncService, Keeping());
    ASSERT_TRUE(first);
    PolkitAgent* user = rig_.addAgent(0ms, AgentAnswer::OnCue);
    ASSERT_TRUE(user) << "polkit did not take the first program's agent";
    ASSERT_NO_FATAL_FAILURE(orphanTheMove(*first, *user));

    // The record names the service that holds the move as its carrier.
    const std::optional<RecoveryRecord> left = record();
    ASSERT_TRUE(left) << "the killed program left no record";
    EXPECT_EQ(
        left->phase, c.move == Orphaned::BacksMove ? SlipPhase::Returning : SlipPhase::Departing);
    const qint64 service = rig_.servicePid();
    EXPECT_EQ(left->carrier.substr(0, left->carrier.find(':')), std::to_string(service));
    EXPECT_FALSE(left->syncWasOn);
    const std::int64_t offsetWhenKilled = offsetUs();

    // The next start, with an agent of its own that would say yes at once.
    ASSERT_EQ(rig_.startClient(Keeping()), "");
    PolkitAgent* helper = rig_.addAgent(0ms, AgentAnswer::Allow);
    ASSERT_TRUE(helper) << "polkit did not take the next program's agent";
    ClockClient& next = rig_.client();
    next.send("startup");
    for (int look = 0; look < kLooksWhileWaiting; ++look) {
        const std::optional<std::string> line = next.nextLine(kStepWithin);
        ASSERT_EQ(line.value_or("(nothing)"), "# waiting")
            << "the next start did not wait for the move in flight";
    }
    EXPECT_EQ(offsetUs(), offsetWhenKilled) << "the clock moved while the next start waited";
    EXPECT_EQ(helper->output().indexOf("begin"), -1)
        << "the next start asked for a move while the old one could still land";
    ASSERT_EQ(rig_.servicePid(), service)
        << "the service went before the orphaned request was answered";

    switch (c.fate) {
    case Fate::AnsweredLate:
    case Fate::Cancelled: {
        const bool allow = c.fate == Fate::AnsweredLate;
        user->cue(allow);
        EXPECT_EQ(answerOf(*user), allow ? "answered allow" : "answered cancel");
        break;
    }
    case Fate::NeverAnswered:
        break;
    }

    const QDeadlineTimer deadline(kGivesUpWithin);
    ClientAnswer done;
    for (;;) {
        const std::optional<std::string> line
            = next.nextLine(std::chrono::milliseconds(deadline.remainingTime()));
        ASSERT_TRUE(line) << "the next start never went on";
        if (ClockClient::IsNote(*line))
            continue;
        done = ClockClient::AnswerOf(*line);
        break;
    }
    ASSERT_TRUE(done.ok) << done.value;
    EXPECT_EQ(done.value, c.finds);
    if (c.fate != Fate::AnsweredLate) {
        // Only the service's end ends the wait for a move that did not land.
        EXPECT_FALSE(carrierRuns(left->carrier))
            << "the next start went on while " << left->carrier << " could still land the move";
    }

    if (c.fate == Fate::NeverAnswered) {
        // The service gave the request up when it exited idle; the user
        // answers the orphaned prompt after all, and polkit may still take
        // the answer, but nothing is left that could carry the move out.
        user->cue(true);
        const QString answered = answerOf(*user);
        EXPECT_TRUE(answered == QLatin1String("answered allow")
            || answered.startsWith(QLatin1String("response refused")))
            << answered.toStdString();
    }

    // A call through to the service first: a move that could still land
    // would have landed before it is answered.
    const ClientAnswer sync = next.readSync();
    ASSERT_TRUE(sync.ok) << sync.value;
    EXPECT_EQ(sync.value, "0") << "the sync is not as it was before the slip";
    EXPECT_LE(std::llabs(offsetUs()), 1'000)
        << "the clock ended " << offsetUs() << " us from the real time";
    EXPECT_FALSE(record()) << "a record was left";
}

INSTANTIATE_TEST_SUITE_P(Clock, MoveInFlight, testing::ValuesIn(kInFlight),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::test
