// What a run from a terminal does when it is asked to end, at each stand,
// and the exit status an errand's outcome gives; and the clock path's
// words as the terminal writes them.

#include "cli/errand_exit.h"
#include "cli/exit_codes.h"
#include "cli/terminal_ending.h"
#include "cli/terminal_output.h"
#include "core/errand_texts.h"
#include "core/local_time.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

using test::PrintTo;

// One row of kEndings: a stand and the single move OnEndAsked must answer it with. The move
// depends on how far the change has got: Undoable can still be abandoned, Changing has to be
// waited out and then taken back, and Slipped goes straight back.
struct Ending {
    const char* name;
    TerminalStand stand;
    TerminalMove move;
};

class EndAsked : public testing::TestWithParam<Ending> { };

// Each stand is checked by itself, with no state carried between rows. A stand without a row in
// kEndings is not checked here, so a new one needs its own.
TEST_P(EndAsked, NeverLeavesAChangeHalfDone)
{
    EXPECT_EQ(OnEndAsked(GetParam().stand), GetParam().move);
}

// clang-format off
const Ending kEndings[] = {
    {"BeforeAnythingIsAsked", TerminalStand::Preparing, TerminalMove::EndNow},
    {"AnErrandThatChangedNothing", TerminalStand::Untouched, TerminalMove::Abandon},
    {"ASlipBeforeItsMove", TerminalStand::Undoable, TerminalMove::Abandon},
    {"ASlipWhoseMoveWasSent", TerminalStand::Changing, TerminalMove::WaitThenBack},
    {"SlippedBeforeCommandStarts", TerminalStand::Slipped, TerminalMove::GoBack},
    {"WhileCommandRuns", TerminalStand::CommandRuns, TerminalMove::WaitForCommand},
    {"OnTheWayBack", TerminalStand::GoingBack, TerminalMove::GoOn},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Stands, EndAsked, testing::ValuesIn(kEndings),
    [](const auto& info) { return std::string(info.param.name); });

struct Outcome {
    const char* name;
    ErrandEnd end;
    // Part of the input to the status, not just words for the reader: with end at Refused and
    // lockRefused false, the rows expect 5, 2 or 1 by this text alone. Rewording a message can
    // therefore change an exit status.
    std::string why;
    // Passed to ExitStatusOf as an argument of its own, not inside the outcome; the row that sets
    // it expects 4.
    bool lockRefused;
    int status;
};

class ExitOfErrand : public testing::TestWithParam<Outcome> { };

TEST_P(ExitOfErrand, SaysWhatKindOfNoItWas)
{
    ErrandOutcome outcome;
    outcome.end = GetParam().end;
    outcome.why = GetParam().why;
    EXPECT_EQ(ExitStatusOf(outcome, GetParam().lockRefused), GetParam().status);
}

// clang-format off
const Outcome kOutcomes[] = {
    {"Done", ErrandEnd::Done, "", false, 0},
    {"LockRefused", ErrandEnd::Refused, "Another copy of Velmora is running", true, 4},
    {"NotAuthorized", ErrandEnd::Refused,
        "Not authorized to set the clock: authorize, or turn on Demo mode.", false, 5},
    {"PasswordNeededWithNoAsk", ErrandEnd::Failed,
        "Not authorized without a password, and asking for one is off.", false, 5},
    {"DestinationUnsettable", ErrandEnd::Refused, kUnsettableDateMessage, false, 2},
    {"DaylightSavingSkips", ErrandEnd::Refused,
        "That local time does not exist here: daylight saving skips it. Give its UTC offset.", false, 2},
    {"EarlierSlipOnRecord", ErrandEnd::Refused, texts::kEarlierSlipOnRecord, false, 1},
    {"ServiceSilent", ErrandEnd::Refused,
        "The time service did not answer: try again, or turn on Demo mode.", false, 1},
    {"MoveFailed", ErrandEnd::Failed,
        "The time service refused to set the clock: turn on Demo mode.", false, 1},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Outcomes, ExitOfErrand, testing::ValuesIn(kOutcomes),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalWords, AreOneLineWithoutTheWindowsWayOut)
{
    // The line break inside the message becomes one space, and the clause about Demo mode goes
    // together with its comma and "or", while the full stop stays.
    EXPECT_EQ(TerminalWords("The time slip did not happen.\r\nNot authorized to set the clock: "
                            "authorize, or turn on Demo mode."),
        "The time slip did not happen. Not authorized to set the clock: authorize.");
    // Demo mode is the only advice here, so the colon before it has to go too.
    EXPECT_EQ(TerminalWords("The system's time service cannot be reached: turn on Demo mode."),
        "The system's time service cannot be reached.");
    // The expected words are spelled out, so a change to the shared constant shows up here.
    EXPECT_EQ(
        TerminalWords(kUnsettableDateMessage), "The clock cannot go there: key a year 1980-2099.");
    // A break at the very end is dropped, not turned into a trailing space.
    EXPECT_EQ(TerminalWords("one line\r\n"), "one line");
    // A record's own text keeps its lines: the path stands on a line of its own.
    EXPECT_EQ(TerminalWords("cannot trust it:\n\n/home/u/slip.record"),
        "cannot trust it:\n\n/home/u/slip.record");
}

}  // namespace
}  // namespace velmora
