// The window's way through the command line, as main takes it: the front is
// chosen on the untouched arguments, QGuiApplication takes Qt's own options
// out of argc and argv, and what it leaves is parsed. The platform asked
// for is "minimal", not the "offscreen" of the test's environment, so that
// reaching Qt shows.

#include "cli/command_line.h"

#include "tests/support/case_name.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

using test::PrintTo;

struct WindowCase {
    const char* name;
    std::vector<std::string> words;  // after "velmora"
    const char* error;  // the usage error for what Qt leaves; nullptr: the window
    bool reversed;  // -reverse reached Qt
};

class WindowArguments : public testing::TestWithParam<WindowCase> { };

TEST_P(WindowArguments, ReachQtAndLeaveNothingElse)
{
    const WindowCase& c = GetParam();
    std::vector<std::string> storage{"velmora"};
    storage.insert(storage.end(), c.words.begin(), c.words.end());
    ASSERT_EQ(ChooseFront(storage), Front::Window);

    std::vector<char*> argv;
    for (std::string& word : storage)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(storage.size());
    QGuiApplication app(argc, argv.data());
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("minimal"));
    EXPECT_EQ(QGuiApplication::layoutDirection() == Qt::RightToLeft, c.reversed);

    const Expected<Invocation> parsed
        = ParseCommandLine(std::vector<std::string>(argv.data(), argv.data() + argc));
    if (!c.error) {
        ASSERT_TRUE(parsed.ok()) << parsed.message();
        EXPECT_EQ(parsed.value().command, Command::Window);
        EXPECT_FALSE(ImmediateReply(parsed).has_value());
        return;
    }
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.message(), c.error);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(CommandLine, WindowArguments, testing::Values(
    WindowCase{"Platform", {"-platform", "minimal"}, nullptr, false},
    WindowCase{"PlatformWithTwoDashes", {"--platform", "minimal"}, nullptr, false},
    WindowCase{"PlatformAndReverse", {"-platform", "minimal", "-reverse"}, nullptr, true},
    WindowCase{"UnknownOptionLeftOver", {"-platform", "minimal", "--bogus"},
               "unknown option '--bogus'", false},
    WindowCase{"StrayWordLeftOver", {"-reverse", "-platform", "minimal", "extra"},
               "unknown command 'extra'", true}),
    [](const testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace velmora
