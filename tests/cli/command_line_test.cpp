/*
 * Runs tables of argument vectors through the command line's three entry points. ParseCommandLine
 * turns the words into an Invocation or an error, ImmediateReply takes that result and says
 * whether it can be answered on the spot, and ChooseFront looks at the words alone. Each table has
 * its own row type, fixture and TEST_P body, and a row's name becomes part of the test's name.
 * Where a row depends on the local time zone, the body sets the zone with a TzGuard before it
 * parses.
 */
#include "cli/command_line.h"

#include "cli/exit_codes.h"
#include "tests/support/case_name.h"
#include "tests/support/env_guard.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace velmora {
namespace {

using test::PrintTo;
using test::TzGuard;

// Puts the program's name in front, as main() would receive it: {"back"} becomes {"velmora",
// "back"}, and an empty list still has its first word.
std::vector<std::string> Argv(const std::vector<std::string>& words)
{
    std::vector<std::string> argv{"velmora"};
    argv.insert(argv.end(), words.begin(), words.end());
    return argv;
}

// An invocation in one line, so that a table row states all of it and a
// failure shows every difference at once.
std::string Summary(const Invocation& invocation)
{
    // Indexed by the enumerator's number, so the names must keep the order of Command. A new
    // command needs its name at the same place, or the lookup gives a wrong word or runs past the
    // end.
    static const char* const commands[] = {"window", "slip", "back", "status", "help", "version"};
    std::ostringstream out;
    out << commands[static_cast<int>(invocation.command)];
    if (invocation.command == Command::Slip) {
        // WHEN is shown as it was typed and the aim as it was understood, so a row checks both.
        // Other commands skip this block, and an aim set on one of them would not show.
        out << " when=" << invocation.when;
        switch (invocation.aim.kind) {
        case Aim::Kind::Instant:
            out << " instant=" << invocation.aim.instant;
            break;
        case Aim::Kind::Amount:
            out << " amount=" << invocation.aim.amountUs;
            break;
        case Aim::Kind::Fields:
            // Only the kind is written here, not the fields' values: the ten-key row proves that
            // the form is recognised, not which date it gives.
            out << " fields";
            break;
        }
    }
    if (!invocation.program.empty()) {
        // Brackets keep the word boundaries visible. The words "printf" and "" give [printf][],
        // where plain spaces would hide the empty argument.
        out << " program=";
        for (const std::string& word : invocation.program)
            out << "[" << word << "]";
    }
    // The flags come out in this fixed order, not in the order typed: "back --yes --take-over
    // --no-ask --after-login" reads "back no-ask yes take-over after-login". Expected strings must
    // follow it.
    for (const auto& [set, name] : {std::pair{invocation.noAsk, " no-ask"},
             std::pair{invocation.yes, " yes"}, std::pair{invocation.takeOver, " take-over"},
             std::pair{invocation.afterLogin, " after-login"}, std::pair{invocation.json, " json"}})
        if (set)
            out << name;
    return out.str();
}

// ---------------------------------------------------------------------------
// Argument vectors the commands take.

struct ParseCase {
    // Ends up in the GoogleTest name, so it must be unique within its table and hold only letters,
    // digits and underscores.
    const char* name;
    std::vector<std::string> words;  // after "velmora"
    std::string expected;  // Summary() of the result
};

// The fixture is empty, but it ties the rows to the TEST_P bodies written for it; a table with
// another row type needs another fixture.
class Accepted : public testing::TestWithParam<ParseCase> { };

TEST_P(Accepted, ParseToTheInvocationMeant)
{
    const ParseCase& c = GetParam();
    // A zone other than Berlin's lets the row with --zone=Europe/Berlin show that the option wins:
    // 12:00 is 10:00Z there, but would be 16:00Z in New York's summer time.
    TzGuard guard("America/New_York");
    const Expected<Invocation> parsed = ParseCommandLine(Argv(c.words));
    // ASSERT rather than EXPECT, because the lines below read value(), which means something only
    // after a successful parse.
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(Summary(parsed.value()), c.expected);
    // A command that has work to do must not be answered on the spot; the tables below expect a
    // reply for errors, help and version.
    EXPECT_FALSE(ImmediateReply(parsed).has_value());
}

// 2038-01-19T03:14:07Z, 2024-03-10T06:59:50Z and 2024-07-04T10:00:00Z.
constexpr const char* k2038 = "2147483647000000";
// New York is still at -05:00 then, so this is 01:59:50 local time, ten seconds before the clocks
// jump from 02:00 to 03:00.
constexpr const char* kBeforeDstNight = "1710053990000000";
// Berlin is at +02:00 in July, so 12:00 there is 10:00Z.
constexpr const char* kBerlinNoon = "1720087200000000";

// clang-format off
INSTANTIATE_TEST_SUITE_P(CommandLine, Accepted, testing::Values(
    ParseCase{"NoArguments", {}, "window"},
    ParseCase{"SlipToAnInstant", {"slip", "2038-01-19T03:14:07Z"},
              std::string("slip when=2038-01-19T03:14:07Z instant=") + k2038},
    ParseCase{"SlipWithCommand",
              {"slip", "2038-01-19T03:14:07Z", "--", "./run-y2038-suite"},
              std::string("slip when=2038-01-19T03:14:07Z instant=") + k2038
                  + " program=[./run-y2038-suite]"},
    ParseCase{"SlipAmountWithCommandAndItsOptions",
              {"slip", "+90d", "--", "openssl", "verify", "-CAfile", "ca.pem", "server.pem"},
              "slip when=+90d amount=7776000000000 program=[openssl][verify][-CAfile][ca.pem]"
              "[server.pem]"},
    ParseCase{"SlipZoneWithCommand",
              {"slip", "2024-03-10T01:59:50", "--zone", "America/New_York", "--",
               "./check-dst-night"},
              std::string("slip when=2024-03-10T01:59:50 instant=") + kBeforeDstNight
                  + " program=[./check-dst-night]"},
    ParseCase{"SlipZoneWithEquals", {"slip", "--zone=Europe/Berlin", "2024-07-04T12:00"},
              std::string("slip when=2024-07-04T12:00 instant=") + kBerlinNoon},
    ParseCase{"SlipNegativeAmount", {"slip", "-1h30m"}, "slip when=-1h30m amount=-5400000000"},
    ParseCase{"SlipNegativeAmountAfterOption", {"slip", "--no-ask", "-1h"},
              "slip when=-1h amount=-3600000000 no-ask"},
    ParseCase{"SlipNegativeAmountBeforeOption", {"slip", "-2s500ms", "--no-ask", "--", "true"},
              "slip when=-2s500ms amount=-2500000 program=[true] no-ask"},
    ParseCase{"SlipTenKey", {"slip", "10261985012100"}, "slip when=10261985012100 fields"},
    ParseCase{"SlipCommandKeepsItsOwnOptions",
              {"slip", "+1d", "--", "ls", "--help", "--zone", "-1h", "--version"},
              "slip when=+1d amount=86400000000 program=[ls][--help][--zone][-1h][--version]"},
    ParseCase{"SlipSecondDashesGoToTheCommand", {"slip", "+1d", "--", "sh", "--", "-c"},
              "slip when=+1d amount=86400000000 program=[sh][--][-c]"},
    ParseCase{"SlipCommandNamedLikeACommand", {"slip", "+1d", "--", "velmora", "slip", "+1d"},
              "slip when=+1d amount=86400000000 program=[velmora][slip][+1d]"},
    ParseCase{"SlipCommandEmptyArgument", {"slip", "+1d", "--", "printf", ""},
              "slip when=+1d amount=86400000000 program=[printf][]"},
    ParseCase{"Back", {"back"}, "back"},
    ParseCase{"BackEveryOption", {"back", "--yes", "--take-over", "--no-ask", "--after-login"},
              "back no-ask yes take-over after-login"},
    ParseCase{"BackAfterLogin", {"back", "--after-login"}, "back after-login"},
    ParseCase{"Status", {"status"}, "status"},
    ParseCase{"StatusJson", {"status", "--json"}, "status json"}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });
// clang-format on

// COMMAND's words go to exec as they came, whatever their encoding.
TEST(CommandLine, CommandArgumentsKeepTheirBytes)
{
    // The byte 0xe9 is a letter in Latin-1 but not valid UTF-8 before a dot. The dot also ends the
    // hex escape, which would swallow a following hex digit.
    const std::string latin1 = "caf\xe9.txt";
    // 0xff and 0xfe occur nowhere in UTF-8, and 0x80 is a continuation byte without a start, so
    // decoding and encoding again would not bring these bytes back.
    const std::string broken = "\xff\xfe\x80";
    const Expected<Invocation> parsed
        = ParseCommandLine(Argv({"slip", "+1d", "--", "cat", latin1, broken}));
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    // Comparing the whole vector also shows that "--" itself is dropped and that "cat" comes
    // first.
    EXPECT_EQ(parsed.value().program, (std::vector<std::string>{"cat", latin1, broken}));
}

// ---------------------------------------------------------------------------
// Usage errors.

struct ErrorCase {
    const char* name;
    std::vector<std::string> words;
    // The bare message, without the program's name in front and the hint behind, which the reply
    // adds.
    const char* message;
};

class Refused : public testing::TestWithParam<ErrorCase> { };

TEST_P(Refused, WithTheMessageAndTheUsageStatus)
{
    const ErrorCase& c = GetParam();
    // The row SlipIntoTheGap needs Berlin: 02:30 on 2024-03-31 is skipped there, and the expected
    // message names the zone although the arguments do not.
    TzGuard guard("Europe/Berlin");
    const Expected<Invocation> parsed = ParseCommandLine(Argv(c.words));
    // The summary is evaluated only if the assertion fails, which is when the parse succeeded and
    // there is a value to print.
    ASSERT_FALSE(parsed.ok()) << Summary(parsed.value());
    EXPECT_EQ(parsed.message(), c.message);

    // The failed parse goes on to ImmediateReply as it is, so one row checks both the message and
    // what the user sees of it.
    const std::optional<Reply> reply = ImmediateReply(parsed);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 2);
    // Nothing may go to stdout, where a script reading the output would take it for a result.
    EXPECT_EQ(reply->out, "");
    // For "unknown option '-x'" stderr must hold "velmora: unknown option '-x'" on one line and
    // the hint on the next, each ended by a newline.
    EXPECT_EQ(reply->err,
        "velmora: " + std::string(c.message) + "\nTry 'velmora --help' for more information.\n");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(CommandLine, Refused, testing::Values(
    ErrorCase{"UnknownCommand", {"stauts"}, "unknown command 'stauts'"},
    ErrorCase{"UnknownTopLevelOption", {"--bogus"}, "unknown option '--bogus'"},
    ErrorCase{"OptionBeforeCommand", {"--no-ask", "back"},
              "the command comes first: velmora back ..."},
    ErrorCase{"SlipWithoutWhen", {"slip"}, "slip needs WHEN: velmora slip WHEN [-- COMMAND]"},
    ErrorCase{"SlipOnlyOptions", {"slip", "--no-ask", "--", "true"},
              "slip needs WHEN: velmora slip WHEN [-- COMMAND]"},
    ErrorCase{"SlipCommandWithoutDashes", {"slip", "+90d", "openssl", "verify"},
              "slip takes one WHEN; put -- before a command: velmora slip +90d -- openssl"},
    ErrorCase{"SlipTwoNegativeAmounts", {"slip", "-1h", "-2h"},
              "slip takes one WHEN; put -- before a command: velmora slip -1h -- -2h"},
    ErrorCase{"SlipNothingAfterDashes", {"slip", "+1d", "--"}, "no command after '--'"},
    ErrorCase{"SlipUnknownOption", {"slip", "+1d", "--yes"}, "unknown option '--yes'"},
    ErrorCase{"SlipUnknownShortOption", {"slip", "-x", "+1d"}, "unknown option '-x'"},
    ErrorCase{"SlipZoneWithoutName", {"slip", "2038-01-19T03:14:07", "--zone"},
              "missing value after '--zone'"},
    ErrorCase{"SlipZoneTwice",
              {"slip", "2024-07-04T12:00", "--zone", "UTC", "--zone", "Europe/Berlin"},
              "--zone is given more than once"},
    ErrorCase{"SlipUnknownZone", {"slip", "2024-07-04T12:00", "--zone", "Europe/Atlantis"},
              "--zone: unknown time zone 'Europe/Atlantis'"},
    ErrorCase{"SlipZoneWithAmount", {"slip", "+1d", "--zone", "UTC"},
              "--zone goes with a date and time only; an amount counts from the present"},
    ErrorCase{"SlipBadWhen", {"slip", "tomorrow"},
              "invalid WHEN 'tomorrow': give a date and time (2038-01-19T03:14:07Z), an amount "
              "(+90d) or the ten-key form (MMDDYYYYhhmmss)"},
    ErrorCase{"SlipIntoTheGap", {"slip", "2024-03-31T02:30:00", "--", "date"},
              "WHEN '2024-03-31T02:30:00' does not exist in Europe/Berlin (the clocks go forward "
              "from 02:00 to 03:00): add an offset, +01:00 or +02:00"},
    ErrorCase{"SlipBeforeTheEpoch", {"slip", "1969-07-20T20:17:40Z"},
              "WHEN '1969-07-20T20:17:40Z' is out of the clock's reach: it can be set after "
              "1970-01-01T00:00:00Z and before 2200-01-01T00:00:00Z"},
    ErrorCase{"BackWithStatusOption", {"back", "--json"}, "unknown option '--json'"},
    ErrorCase{"BackWithOperand", {"back", "now"}, "unexpected argument 'now'"},
    ErrorCase{"BackWithCommand", {"back", "--", "ls"}, "back runs no command; only slip does"},
    ErrorCase{"BackWithValue", {"back", "--yes=no"}, "unexpected value after '--yes'"},
    ErrorCase{"StatusWithBackOption", {"status", "--take-over"},
              "unknown option '--take-over'"},
    ErrorCase{"StatusWithAmount", {"status", "-1h"}, "unknown option '-1'"},
    ErrorCase{"StatusWithCommand", {"status", "--", "true"},
              "status runs no command; only slip does"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });
// clang-format on

// ---------------------------------------------------------------------------
// Help and version.

struct HelpCase {
    const char* name;
    std::vector<std::string> words;
    // Help on one subcommand and general help are both Command::Help, so firstLine is what tells
    // them apart.
    Command command;
    // Compared in full, without the newline.
    const char* firstLine;
};

class Helped : public testing::TestWithParam<HelpCase> { };

// Printed on stdout with the status 0, as GNU programs do, and short enough
// for a terminal of 80 columns.
TEST_P(Helped, OnStdoutWithStatusZero)
{
    const HelpCase& c = GetParam();
    const Expected<Invocation> parsed = ParseCommandLine(Argv(c.words));
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    // Rows such as "slip --help yesterday" show that a request for help wins over a WHEN that
    // would be refused by itself.
    EXPECT_EQ(parsed.value().command, c.command);

    const std::optional<Reply> reply = ImmediateReply(parsed);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 0);
    EXPECT_EQ(reply->err, "");
    // Must stop the test here when the text is empty, since back() on an empty string is
    // undefined.
    ASSERT_FALSE(reply->out.empty());
    EXPECT_EQ(reply->out.back(), '\n');
    std::istringstream lines(reply->out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, c.firstLine);
    // Counting starts at 2 because the first line was taken above and is held to its exact text
    // instead. size() counts bytes, so a character outside ASCII weighs more than the one column
    // it fills.
    for (int number = 2; std::getline(lines, line); ++number)
        EXPECT_LE(line.size(), 79u) << "line " << number << ": " << line;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(CommandLine, Helped, testing::Values(
    HelpCase{"Help", {"--help"}, Command::Help, "Usage: velmora [QT-OPTION]..."},
    HelpCase{"HelpShort", {"-h"}, Command::Help, "Usage: velmora [QT-OPTION]..."},
    HelpCase{"HelpBeforeOtherWords", {"--help", "slip"}, Command::Help,
             "Usage: velmora [QT-OPTION]..."},
    HelpCase{"SlipHelp", {"slip", "--help"}, Command::Help,
             "Usage: velmora slip WHEN [--zone NAME] [--no-ask] [-- COMMAND [ARG]...]"},
    HelpCase{"SlipHelpAfterWhen", {"slip", "+1d", "-h"}, Command::Help,
             "Usage: velmora slip WHEN [--zone NAME] [--no-ask] [-- COMMAND [ARG]...]"},
    HelpCase{"SlipHelpBeforeAWrongWhen", {"slip", "--help", "yesterday"}, Command::Help,
             "Usage: velmora slip WHEN [--zone NAME] [--no-ask] [-- COMMAND [ARG]...]"},
    HelpCase{"BackHelp", {"back", "--yes", "--help"}, Command::Help,
             "Usage: velmora back [--yes] [--take-over] [--no-ask] [--after-login]"},
    HelpCase{"StatusHelp", {"status", "--help"}, Command::Help, "Usage: velmora status [--json]"},
    HelpCase{"HelpBehindQtOptions", {"-platform", "offscreen", "--help"}, Command::Help,
             "Usage: velmora [QT-OPTION]..."},
    HelpCase{"Version", {"--version"}, Command::Version, "velmora " VELMORA_VERSION}),
    [](const testing::TestParamInfo<HelpCase>& info) { return std::string(info.param.name); });
// clang-format on

// Every exit status a script may meet is listed where a user looks first.
TEST(CommandLine, HelpListsEveryExitStatus)
{
    const Expected<Invocation> parsed = ParseCommandLine(Argv({"--help"}));
    ASSERT_TRUE(parsed.ok());
    const std::string& help = parsed.value().text;
    // The newline, two spaces and trailing space tie the match to a table entry: looking for "1"
    // finds "\n  1 " but neither "\n  127 " nor a 1 in running text. A status added to
    // kExitCodeMeanings is checked without a change here.
    for (const ExitCodeMeaning& line : kExitCodeMeanings)
        EXPECT_NE(help.find("\n  " + std::string(line.status) + " "), std::string::npos)
            << line.status;
}

// Reads the text from the Invocation itself; the row Version above checks how it is printed.
TEST(CommandLine, VersionNamesTheLicence)
{
    const Expected<Invocation> parsed = ParseCommandLine(Argv({"--version"}));
    ASSERT_TRUE(parsed.ok());
    EXPECT_NE(parsed.value().text.find("License MIT"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Which front: the window gets Qt's options, the terminal everything else.

struct FrontCase {
    // Under the same rules as the names in the other tables, since it too becomes part of a test's
    // name.
    const char* name;
    std::vector<std::string> words;
    // An unknown word belongs to the terminal, not the window, and so does a command behind a
    // misplaced option.
    Front front;
};

// These rows carry no expected text: the choice of front is made from the words alone, with no
// parsed Invocation.
class Fronts : public testing::TestWithParam<FrontCase> { };

// No application object is created here, so ChooseFront has to manage without one. One word can
// turn the choice: "-platform offscreen" goes to the window, and the same words with "--help"
// behind them to the terminal.
TEST_P(Fronts, AreChosenBeforeAnyApplicationExists)
{
    EXPECT_EQ(ChooseFront(Argv(GetParam().words)), GetParam().front);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(CommandLine, Fronts, testing::Values(
    FrontCase{"NoArguments", {}, Front::Window},
    FrontCase{"QtPlatform", {"-platform", "offscreen"}, Front::Window},
    FrontCase{"QtOptionsWithTwoDashes", {"--platform", "xcb", "-reverse"}, Front::Window},
    FrontCase{"QtStyle", {"-style", "fusion"}, Front::Window},
    FrontCase{"Slip", {"slip", "+1d"}, Front::Terminal},
    FrontCase{"Back", {"back"}, Front::Terminal},
    FrontCase{"Status", {"status", "--json"}, Front::Terminal},
    FrontCase{"Help", {"--help"}, Front::Terminal},
    FrontCase{"HelpShort", {"-h"}, Front::Terminal},
    FrontCase{"Version", {"--version"}, Front::Terminal},
    FrontCase{"UnknownWord", {"stauts"}, Front::Terminal},
    FrontCase{"CommandAfterAnOption", {"--no-ask", "back"}, Front::Terminal},
    FrontCase{"HelpAfterQtOption", {"-platform", "offscreen", "--help"}, Front::Terminal}),
    [](const testing::TestParamInfo<FrontCase>& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace velmora
