// What `velmora status` writes: the JSON object's members, always all of
// them with null for what is not known, the lines for a person, the exit
// status, and instants in ISO 8601 with the zone's offset, under UTC and
// under a zone with daylight saving.

#include "cli/iso_time.h"
#include "cli/status_report.h"
#include "tests/support/case_name.h"
#include "tests/support/env_guard.h"

#include <QJsonDocument>
#include <QStringList>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace velmora {
namespace {

using test::PrintTo;
using test::TzGuard;

// 2038-01-19T03:14:07.250Z, and a real time 90 days before it.
constexpr UtcMicros kPresent = 2'147'483'647'250'000;
// 7,776,000,000,000 microseconds; the LL keeps the product in 64 bits.
constexpr std::int64_t kNinetyDaysUs = 90LL * 86'400'000'000;

// The well-filled case: a command holds the slip and its record is kept. recordProblem is not set,
// and the JSON test expects null for it.
StatusFacts Slipped()
{
    StatusFacts facts;
    facts.slipped = true;
    facts.present = kPresent;
    // The offset is not a fact of its own: the tests expect it as present minus realTime, here 90
    // days.
    facts.realTime = kPresent - kNinetyDaysUs;
    facts.holder
        = LockHolder{LockHolder::Kind::Command, 4321, 1, kPresent, "velmora slip +90d -- ./suite"};
    facts.syncBeforeSlip = true;
    facts.syncNow = false;
    facts.syncService = SyncService{"systemd-timesyncd", "systemd-timesyncd.service", true};
    facts.recordPath = "/home/u/.local/state/velmora/slip.record";
    facts.record = StatusFacts::Record::Kept;
    facts.phase = SlipPhase::Slipped;
    facts.recordOfThisBoot = true;
    facts.timeService = true;
    facts.polkit = true;
    facts.serviceManager = true;
    return facts;
}

// Holder, sync and phase are left at their defaults, which the tests below expect to read as
// nobody or not known. The path is set, so a test of a missing path needs a bare StatusFacts.
StatusFacts AtTheRealTime()
{
    StatusFacts facts;
    facts.slipped = false;
    facts.present = facts.realTime = kPresent;
    facts.recordPath = "/home/u/.local/state/velmora/slip.record";
    return facts;
}

// As a set, the names compare without regard to order, and both a missing and an extra member make
// the comparison fail.
std::set<QString> Keys(const QJsonObject& object)
{
    const QStringList keys = object.keys();
    return {keys.begin(), keys.end()};
}

TEST(StatusJson, HasEveryMemberWhateverIsKnown)
{
    const std::set<QString> top{
        "slipped", "present", "real_time", "offset_us", "holder", "sync", "record", "reachable"};
    // The last one is default-built, with nothing filled in: a member left out for want of a value
    // would show up there.
    for (const StatusFacts& facts : {Slipped(), AtTheRealTime(), StatusFacts{}}) {
        const QJsonObject json = StatusJson(facts);
        EXPECT_EQ(Keys(json), top);
        // toObject() gives an empty object for a value that is not one, so a null "sync" fails the
        // comparison instead of crashing.
        EXPECT_EQ(
            Keys(json["sync"].toObject()), (std::set<QString>{"before_slip", "now", "service"}));
        EXPECT_EQ(Keys(json["record"].toObject()),
            (std::set<QString>{"path", "state", "phase", "this_boot", "problem"}));
        EXPECT_EQ(Keys(json["reachable"].toObject()),
            (std::set<QString>{"time_service", "polkit", "service_manager"}));
    }
}

TEST(StatusJson, SaysWhereTheClockIsAndWhoHoldsIt)
{
    // Fixes the offset in the expected texts at +00:00, whatever zone the machine is in.
    TzGuard utc("UTC");
    const QJsonObject json = StatusJson(Slipped());
    EXPECT_EQ(json["slipped"], true);
    EXPECT_EQ(json["present"], "2038-01-19T03:14:07.250000+00:00");
    // 90 days back from 19 January: 19 lead to 31 December, 31 to 30 November, 30 to 31 October,
    // and the last 10 to 21 October.
    EXPECT_EQ(json["real_time"], "2037-10-21T03:14:07.250000+00:00");
    // Read as a 64-bit integer, because the value does not fit in an int.
    EXPECT_EQ(json["offset_us"].toInteger(), kNinetyDaysUs);
    const QJsonObject holder = json["holder"].toObject();
    EXPECT_EQ(Keys(holder), (std::set<QString>{"pid", "kind", "command_line", "since"}));
    EXPECT_EQ(holder["pid"], 4321);
    EXPECT_EQ(holder["kind"], "command");
    EXPECT_EQ(holder["command_line"], "velmora slip +90d -- ./suite");
    const QJsonObject sync = json["sync"].toObject();
    EXPECT_EQ(sync["before_slip"], true);
    EXPECT_EQ(sync["now"], false);
    EXPECT_EQ(sync["service"].toObject()["name"], "systemd-timesyncd");
    EXPECT_EQ(sync["service"].toObject()["switchable"], true);
    const QJsonObject record = json["record"].toObject();
    EXPECT_EQ(record["state"], "kept");
    EXPECT_EQ(record["phase"], "slipped");
    EXPECT_EQ(record["this_boot"], true);
    EXPECT_TRUE(record["problem"].isNull());
}

// isNull() is false for a member that is absent, so these checks also demand that the member is
// there.
TEST(StatusJson, WritesNullForWhatIsNotKnown)
{
    StatusFacts facts = AtTheRealTime();
    // An empty optional is a third state beside true and false: it must come out as null, not as
    // false.
    facts.slipped.reset();
    // A damaged record still has a state and a problem to tell, but no phase, as none was set.
    facts.record = StatusFacts::Record::Damaged;
    facts.recordProblem = "phase is none of departing, slipped and returned";
    const QJsonObject json = StatusJson(facts);
    EXPECT_TRUE(json["slipped"].isNull());
    EXPECT_TRUE(json["holder"].isNull());
    EXPECT_TRUE(json["sync"].toObject()["before_slip"].isNull());
    EXPECT_TRUE(json["sync"].toObject()["now"].isNull());
    EXPECT_TRUE(json["sync"].toObject()["service"].isNull());
    EXPECT_EQ(json["record"].toObject()["state"], "damaged");
    EXPECT_TRUE(json["record"].toObject()["phase"].isNull());
    EXPECT_EQ(json["record"].toObject()["problem"], QString::fromStdString(facts.recordProblem));
    // Checks the written text too, in toJson()'s default indented form with a space after the
    // colon.
    EXPECT_TRUE(QJsonDocument(json).toJson().contains("\"slipped\": null"));
    EXPECT_TRUE(StatusJson(StatusFacts{})["record"].toObject()["path"].isNull());
}

struct Exit {
    const char* name;
    // nullopt stands for a clock whose state cannot be told, which has an exit status of its own,
    // 1.
    std::optional<bool> slipped;
    int status;
};

class StatusExit : public testing::TestWithParam<Exit> { };

// Only slipped is set, so the rows differ in nothing else that could decide the status.
TEST_P(StatusExit, IsZeroAtTheRealTimeAndThreeSlipped)
{
    StatusFacts facts;
    facts.slipped = GetParam().slipped;
    EXPECT_EQ(StatusExitCode(facts), GetParam().status);
}

// clang-format off
const Exit kExits[] = {
    {"AtTheRealTime", false, 0},
    {"Slipped", true, 3},
    {"CannotBeTold", std::nullopt, 1},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Facts, StatusExit, testing::ValuesIn(kExits),
    [](const auto& info) { return std::string(info.param.name); });

// Each line is looked for by itself, so their order is not checked, but their spacing and line
// ends are.
TEST(StatusText, NamesTheHolderTheSyncAndTheRecord)
{
    TzGuard utc("UTC");
    const std::string text = StatusText(Slipped());
    for (const char* line :
        {"The clock is slipped.\n", "Present:     2038-01-19T03:14:07.250000+00:00\n",
            "Real time:   2037-10-21T03:14:07.250000+00:00\n",
            "Offset:      +90d 00:00:00.000000\n",
            "Held by:     velmora slip +90d -- ./suite (pid 4321), since "
            "2038-01-19T03:14:07.250000+00:00\n",
            "Sync:        on before the slip, off now; systemd-timesyncd runs\n",
            "Record:      /home/u/.local/state/velmora/slip.record (slipped, this boot)\n",
            "Reachable:   time service yes, polkit yes, systemd yes\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    // This text spans two lines, so it also fixes that "Present:" follows the headline directly.
    EXPECT_NE(StatusText(AtTheRealTime()).find("The clock shows the real time.\nPresent:"),
        std::string::npos);
    EXPECT_NE(StatusText(AtTheRealTime()).find("Held by:     nobody\n"), std::string::npos);
    EXPECT_NE(StatusText(AtTheRealTime()).find("Sync:        not known now\n"), std::string::npos)
        << "a sync before a slip that is not on record";
}

struct Iso {
    const char* name;
    // The zone's name as TzGuard takes it, set before the instant is converted.
    const char* zone;
    UtcMicros instant;
    const char* text;
};

class IsoInstant : public testing::TestWithParam<Iso> { };

// The same instant can fall on another date: 03:14 UTC on 19 January is 22:14 on 18 January in New
// York, at -05:00.
TEST_P(IsoInstant, CarriesTheZonesOffsetAndTheMicroseconds)
{
    TzGuard zone(GetParam().zone);
    EXPECT_EQ(IsoLocal(GetParam().instant), GetParam().text);
}

// clang-format off
const Iso kIso[] = {
    {"Utc", "UTC", kPresent, "2038-01-19T03:14:07.250000+00:00"},
    {"NewYorkWinter", "America/New_York", kPresent, "2038-01-18T22:14:07.250000-05:00"},
    // 2024-07-04T16:00:00.000001Z, in summer time.
    {"NewYorkSummer", "America/New_York", 1'720'108'800'000'001, "2024-07-04T12:00:00.000001-04:00"},
    {"HalfHourZone", "Asia/Kolkata", 0 + 1, "1970-01-01T05:30:00.000001+05:30"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Zones, IsoInstant, testing::ValuesIn(kIso),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Span, IsSignedDaysAndClockTime)
{
    EXPECT_EQ(SpanText(kNinetyDaysUs), "+90d 00:00:00.000000");
    // One hour, 30 minutes and a microsecond, negated. The sign stands once in front and the rest
    // is the magnitude, so less than a day reads "-0d", not a day borrowed.
    EXPECT_EQ(SpanText(-(3600LL * 1'000'000 + 30 * 60'000'000 + 1)), "-0d 01:30:00.000001");
    // Zero takes the plus sign.
    EXPECT_EQ(SpanText(0), "+0d 00:00:00.000000");
}

}  // namespace
}  // namespace velmora
