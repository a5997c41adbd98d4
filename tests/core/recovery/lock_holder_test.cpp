// The run lock's holder as it describes itself and as it is named: the
// description read back exactly as written and refused in any other form,
// the words that name the holder in a refusal and on the window's status
// line, and a command line written as a shell would take it back.

#include "core/recovery/lock_holder.h"
#include "core/recovery/run_lock.h"
#include "core/recovery/startup_notice.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

using test::PrintTo;

// The command line is left empty here, the form a holder of kind Window takes in these tests;
// DamagedHolder expects an empty line to be refused for kind=command.
LockHolder Window()
{
    return {LockHolder::Kind::Window, 1234, 987654, 1'797'000'000'000'000, {}};
}

// The table of damaged texts repeats this holder's pid, start time and command line literally, so
// a change here must be made there as well.
LockHolder Slip()
{
    return {LockHolder::Kind::Command, 4321, 123, 1'797'000'000'000'000,
        "velmora slip +90d -- ./suite"};
}

// One set of words serves two expectations: DescribeHolder must give exactly these, and
// HoldsTheClock the same words followed by " holds the clock".
struct Described {
    const char* name;
    LockHolder holder;
    const char* words;
};

class HolderDescription : public testing::TestWithParam<Described> { };

TEST_P(HolderDescription, IsReadBackAsWrittenAndNamedAsThePersonKnowsIt)
{
    const Expected<LockHolder> read = ParseHolder(FormatHolder(GetParam().holder));
    // Stops the test here on a refusal, so that value() is not read from a result that holds none.
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(read.value(), GetParam().holder);
    EXPECT_EQ(DescribeHolder(GetParam().holder), GetParam().words);
    EXPECT_EQ(HoldsTheClock(GetParam().holder), std::string(GetParam().words) + " holds the clock");
}

// clang-format off
const Described kDescribed[] = {
    {"Window", Window(), "Velmora's window (pid 1234)"},
    {"Command", Slip(), "velmora slip +90d -- ./suite (pid 4321)"},
    {"CommandWithQuotes", {LockHolder::Kind::Command, 7, 8, 9, "velmora slip +1d -- sh -c 'echo \"a=b\"'"},
        "velmora slip +1d -- sh -c 'echo \"a=b\"' (pid 7)"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Holders, HolderDescription, testing::ValuesIn(kDescribed),
    [](const auto& info) { return std::string(info.param.name); });

// The description keeps one key=value pair to a line, so a raw line break in the command would
// begin a line of its own. It comes back as a space, which is why the result is compared with a
// changed text and not with the holder that went in.
TEST(HolderDescription, KeepsAMultiLineCommandOnOneLine)
{
    LockHolder holder = Slip();
    holder.commandLine = "velmora slip +1d -- sh -c 'a\nb'";
    const Expected<LockHolder> read = ParseHolder(FormatHolder(holder));
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(read.value().commandLine, "velmora slip +1d -- sh -c 'a b'");
}

// The problem is only a fragment to be found in the message; the rest of the wording may change
// freely.
struct Damaged {
    const char* name;
    std::string text;
    const char* problem;
};

class DamagedHolder : public testing::TestWithParam<Damaged> { };

TEST_P(DamagedHolder, IsRefusedSayingWhy)
{
    const Expected<LockHolder> read = ParseHolder(GetParam().text);
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.message().find(GetParam().problem), std::string::npos) << read.message();
}

// The table's cases start from a valid description, so each refusal comes from the one change made
// to it.
std::string Written()
{
    return FormatHolder(Slip());
}

std::string Replaced(const std::string& from, const std::string& to)
{
    std::string text = Written();
    // The text sought must occur in the description: otherwise find() gives npos and replace()
    // throws std::out_of_range while the table is still being initialised, before its cases can
    // run. Only the first occurrence is changed. An empty replacement for a whole line must take
    // the line's "\n" along, as the Missing case does, or a blank line would stay behind.
    text.replace(text.find(from), from.size(), to);
    return text;
}

// clang-format off
const Damaged kDamaged[] = {
    {"Empty", "", "not a description"},
    {"OtherMagic", Replaced("velmora-lock-holder 1", "velmora-lock-holder 9"), "not a description"},
    {"Unended", Written().substr(0, Written().size() - 1), "does not end"},
    {"UnknownKey", Written() + "colour=red\n", "unknown key colour"},
    {"Twice", Written() + "pid=1\n", "appears twice"},
    {"Missing", Replaced("since_utc_us=1797000000000000\n", ""), "since_utc_us is missing"},
    {"PidZero", Replaced("pid=4321", "pid=0"), "pid is not"},
    {"PidNotANumber", Replaced("pid=4321", "pid=43x"), "pid is not"},
    {"OtherKind", Replaced("kind=command", "kind=daemon"), "kind is neither"},
    {"CommandWithoutLine", Replaced("command=velmora slip +90d -- ./suite", "command="), "line is empty"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Texts, DamagedHolder, testing::ValuesIn(kDamaged),
    [](const auto& info) { return std::string(info.param.name); });

struct Quoted {
    const char* name;
    std::vector<std::string> words;
    const char* line;
};

class CommandLine : public testing::TestWithParam<Quoted> { };

// Words a shell would split, expand or drop are put in single quotes, while ones like +90d and
// -x=1 stay bare. A single quote cannot stand inside such quotes, so it's becomes 'it'\''s':
// close, an escaped quote, open again. An empty word needs '' or it would vanish from the line.
TEST_P(CommandLine, IsWrittenAsAShellTakesItBack)
{
    EXPECT_EQ(QuoteCommandLine(GetParam().words), GetParam().line);
}

// clang-format off
const Quoted kQuoted[] = {
    {"Plain", {"velmora", "slip", "+90d", "--", "./suite", "-x=1"}, "velmora slip +90d -- ./suite -x=1"},
    {"Spaces", {"velmora", "slip", "+1d", "--", "sh", "-c", "echo hi"}, "velmora slip +1d -- sh -c 'echo hi'"},
    {"SingleQuote", {"echo", "it's"}, "echo 'it'\\''s'"},
    {"Empty", {"echo", ""}, "echo ''"},
    {"Dollar", {"echo", "$HOME"}, "echo '$HOME'"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Words, CommandLine, testing::ValuesIn(kQuoted),
    [](const auto& info) { return std::string(info.param.name); });

// A lock held by another, as the logic sees it.
class BusyLock : public RunLock {
public:
    // Passing nullopt makes a lock that is busy but whose holder is not known.
    explicit BusyLock(std::optional<LockHolder> holder)
        : holder_(std::move(holder))
    {
    }
    // Trying to take the lock and asking for its state both answer Busy, so the outcome never
    // changes during a test.
    State hold() override { return State::Busy; }
    State state() const override { return State::Busy; }
    const std::string& problem() const override { return problem_; }
    std::optional<LockHolder> holder() const override { return holder_; }

private:
    std::optional<LockHolder> holder_;
    // Kept as a member because problem() returns a reference to it. None of the messages expected
    // below contains this text: a busy lock is explained by its holder.
    std::string problem_ = "busy";
};

TEST(NamedHolder, IsWhomARefusedClaimAndTheStatusLineName)
{
    BusyLock described(Slip());
    EXPECT_EQ(Claim(described).message,
        "velmora slip +90d -- ./suite (pid 4321) holds the clock: only it may set the clock.");
    // The flag chooses the wording: true tells of a clock kept slipped and of the real time shown,
    // false only of a clock that is held. The texts are compared whole, "\r\n" included.
    EXPECT_EQ(SlipElsewhereStatus(Slip(), true),
        "velmora slip +90d -- ./suite (pid 4321) keeps the clock slipped: REAL TIME shows the "
        "real time.\r\nOnly it can go Back; here Demo mode stays on.");
    EXPECT_EQ(SlipElsewhereStatus(Window(), false),
        "Velmora's window (pid 1234) holds the clock, so Demo mode stays on here.\r\n"
        "To set the clock, use that one, or start this one again once it has ended.");

    // A holder that has not said who it is: the words the window has always used.
    BusyLock silent(std::nullopt);
    EXPECT_EQ(Claim(silent).message,
        "Another copy of Velmora is running: only that one may set the clock.");
    // With no holder to name, the same flag chooses between two fixed texts.
    EXPECT_EQ(SlipElsewhereStatus(std::nullopt, true), kSlipElsewhereStatus);
    EXPECT_EQ(SlipElsewhereStatus(std::nullopt, false), kAnotherCopyStatus);
}

}  // namespace
}  // namespace velmora
