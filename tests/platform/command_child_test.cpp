// COMMAND found as execvp finds it and refused in the shell's words before
// anything starts, and the cases where start itself must refuse or fail.
// How COMMAND runs in a terminal is command_child_pty_test's.

#include "platform/command_child.h"
#include "platform/signal_notifier.h"
#include "tests/support/case_name.h"
#include "tests/support/env_guard.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace velmora {
namespace {

using test::PrintTo;
namespace fs = std::filesystem;

// A scratch directory that goes with the test.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp writes the name it chose over the six X's in place, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/velmora-find-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The stream is a temporary, closed at the end of its own statement, so the text is on file and no
// writer is left open before the mode changes or anything runs the file. chmod sets the mode
// exactly; the umask plays no part.
void WriteFile(const fs::path& path, const std::string& text, mode_t mode)
{
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

// Each search starts again from the front of the text, so `to` must not contain `from`, or the
// loop would never end. A text without `from` comes back unchanged.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at; (at = text.find(from)) != std::string::npos;)
        text.replace(at, from.size(), to);
    return text;
}

struct FindCase {
    const char* name;
    const char* command;  // {dir} is the scratch directory
    int status;  // 0: found
    const char* fileOrMessage;  // where it was found, or why not
};

class FindCommand : public testing::TestWithParam<FindCase> {
protected:
    // {dir}/first, then {dir}/second on PATH; beside them a plain file and
    // a directory.
    void SetUp() override
    {
        const fs::path first = dir.path() / "first";
        const fs::path second = dir.path() / "second";
        fs::create_directories(first / "tool-dir");
        fs::create_directories(second);
        fs::create_directories(dir.path() / "subdir");
        // tool-plain exists only here and cannot be executed, while tool-both has a runnable
        // namesake in second. Together they tell a search that stops at the first match from one
        // that goes on.
        WriteFile(first / "tool-plain", "#!/bin/sh\n", 0644);
        WriteFile(first / "tool-both", "#!/bin/sh\n", 0644);
        WriteFile(second / "tool-both", "#!/bin/sh\n", 0755);
        WriteFile(second / "tool-exec", "#!/bin/sh\n", 0755);
        WriteFile(dir.path() / "plain", "#!/bin/sh\n", 0644);
        path = std::make_unique<test::EnvGuard>("PATH", first.string() + ":" + second.string());
    }

    std::string expand(const char* text) const { return Replace(text, "{dir}", dir.path()); }

    // Declared before the PATH guard, so it is destroyed after it: the guard is gone before the
    // directories it named are removed.
    TempDir dir;
    std::unique_ptr<test::EnvGuard> path;
};

TEST_P(FindCommand, FindsOrSaysWhyNotAsTheShellDoes)
{
    const FindCase& c = GetParam();
    // The second argument plays no part in the search; it is there to show that the whole argv
    // comes back untouched.
    const std::vector<std::string> argv{expand(c.command), "an argument"};
    const CommandLookup found = CommandChild::Find(argv);
    if (c.status == 0) {
        ASSERT_TRUE(found.command.ok()) << found.command.message();
        EXPECT_EQ(found.command.value().file, expand(c.fileOrMessage));
        EXPECT_EQ(found.command.value().argv, argv) << "argv[0] stays as typed";
        return;
    }
    ASSERT_FALSE(found.command.ok()) << found.command.value().file;
    EXPECT_EQ(found.status, c.status);
    EXPECT_EQ(found.command.message(), expand(c.fileOrMessage));
}

// 127 means nothing was found, 126 that something was found but cannot be run. For tool-both,
// first/tool-both has mode 0644, so the search goes on and second/tool-both (0755) wins. For
// tool-plain nothing runnable follows, so the refusal names the file passed over. A name with a
// slash is taken as a path and PATH is not searched.
INSTANTIATE_TEST_SUITE_P(Command, FindCommand,
    testing::Values(FindCase{"NameOnPath", "tool-exec", 0, "{dir}/second/tool-exec"},
        FindCase{"RunnableLaterOnPathWins", "tool-both", 0, "{dir}/second/tool-both"},
        FindCase{"NameNowhere", "no-such-tool", 127, "no-such-tool: command not found"},
        FindCase{"NameOnlyNotExecutable", "tool-plain", 126,
            "{dir}/first/tool-plain: Permission denied"},
        FindCase{"DirectoryOnPathPassedOver", "tool-dir", 127, "tool-dir: command not found"},
        FindCase{"EmptyName", "", 127, ": command not found"},
        FindCase{"PathRunnable", "{dir}/second/tool-exec", 0, "{dir}/second/tool-exec"},
        FindCase{"RelativePathMissing", "./no-such-file", 127,
            "./no-such-file: No such file or directory"},
        FindCase{"PathIsADirectory", "{dir}/subdir", 126, "{dir}/subdir: Is a directory"},
        FindCase{"PathNotExecutable", "{dir}/plain", 126, "{dir}/plain: Permission denied"},
        FindCase{"PathThroughAFile", "{dir}/plain/x", 126, "{dir}/plain/x: Not a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// Returns null when the notifier cannot be made. The check is an EXPECT because ASSERT needs a
// function returning void, so each caller asserts on the pointer before using it.
std::unique_ptr<SignalNotifier> MakeNotifier(std::initializer_list<int> caught)
{
    Expected<std::unique_ptr<SignalNotifier>> made = SignalNotifier::Make(caught);
    EXPECT_TRUE(made.ok()) << made.message();
    return made.ok() ? std::move(made.value()) : nullptr;
}

const std::initializer_list<int> kEndings = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

// Needs a `true` on the PATH. Both tests that use it expect start to refuse, so it should never
// run.
Command True()
{
    return CommandChild::Find({"true"}).command.value();
}

// A signal that arrived before COMMAND (still in the pipe, not yet read by
// the event loop) ends the slip instead: nothing starts.
TEST(CommandStart, RefusedWhenAnEndWasAskedBefore)
{
    std::unique_ptr<SignalNotifier> notifier = MakeNotifier(kEndings);
    ASSERT_TRUE(notifier);
    CommandChild child(*notifier);
    std::vector<std::pair<int, bool>> asked;
    // Connected before the signal is raised, since no event loop runs in this test and endAsked
    // has to come from within start.
    QObject::connect(
        &child, &CommandChild::endAsked, [&asked](const SignalArrival& arrival, bool forwarded) {
            asked.emplace_back(arrival.signo, forwarded);
        });

    // raise returns only after the handler has run, so the signal is already waiting when start is
    // called.
    ASSERT_EQ(::raise(SIGTERM), 0);
    const Result started = child.start(True());
    EXPECT_FALSE(started.ok);
    EXPECT_EQ(child.state(), CommandChild::State::NotStarted);
    EXPECT_EQ(child.pid(), -1);
    EXPECT_TRUE(child.endWasAsked());
    // Exactly one report, with forwarded false: there was no process to pass the signal to.
    EXPECT_EQ(asked, (std::vector<std::pair<int, bool>>{{SIGTERM, false}}));
}

// Without SIGQUIT caught, Ctrl-\ would end velmora with the clock away.
TEST(CommandStart, RefusedWhenAnEndingSignalIsNotCaught)
{
    std::unique_ptr<SignalNotifier> notifier = MakeNotifier({SIGINT, SIGHUP, SIGTERM});
    ASSERT_TRUE(notifier);
    CommandChild child(*notifier);
    const Result started = child.start(True());
    EXPECT_FALSE(started.ok);
    EXPECT_NE(started.message.find("SIGQUIT"), std::string::npos) << started.message;
    EXPECT_EQ(child.state(), CommandChild::State::NotStarted);
}

// Runs the event loop until COMMAND has ended (or a minute has passed).
std::vector<CommandEnding> AwaitEnd(CommandChild& child)
{
    // Call it straight after start, with no turn of the event loop between, or the ending could be
    // missed. On a timeout the list stays empty, so the caller's check for one ending fails
    // instead of hanging.
    std::vector<CommandEnding> endings;
    QEventLoop loop;
    // With the loop as context, the connection ends when the loop is destroyed, so the lambda's
    // references to locals cannot outlive them.
    QObject::connect(&child, &CommandChild::ended, &loop, [&](const CommandEnding& ending) {
        endings.push_back(ending);
        loop.quit();
    });
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::processEvents();  // a second ended() would come now
    return endings;
}

// execvp hands a file without "#!" to the shell; so does start.
TEST(CommandStart, ScriptWithoutInterpreterLineRunsInTheShell)
{
    TempDir dir;
    WriteFile(dir.path() / "script", "exit 7\n", 0755);
    std::unique_ptr<SignalNotifier> notifier = MakeNotifier(kEndings);
    ASSERT_TRUE(notifier);
    CommandChild child(*notifier);
    // The path has a slash, so PATH does not matter here.
    const CommandLookup found = CommandChild::Find({(dir.path() / "script").string()});
    ASSERT_TRUE(found.command.ok()) << found.command.message();

    const Result started = child.start(found.command.value());
    ASSERT_TRUE(started.ok) << started.message;
    const std::vector<CommandEnding> endings = AwaitEnd(child);
    ASSERT_EQ(endings.size(), 1u);
    // 7 can only come from the script's own text, so a shell did read it.
    EXPECT_EQ(endings[0].status, 7);
    EXPECT_EQ(child.state(), CommandChild::State::Ended);
}

// Found, then gone before start: the shell's status all the same.
TEST(CommandStart, FileGoneSinceItWasFoundEndsWithNotFound)
{
    TempDir dir;
    WriteFile(dir.path() / "tool", "#!/bin/sh\n", 0755);
    const CommandLookup found = CommandChild::Find({(dir.path() / "tool").string()});
    ASSERT_TRUE(found.command.ok()) << found.command.message();
    // Removed only after Find succeeded, so the failure has to come from start itself.
    fs::remove(dir.path() / "tool");
    std::unique_ptr<SignalNotifier> notifier = MakeNotifier(kEndings);
    ASSERT_TRUE(notifier);
    CommandChild child(*notifier);

    const Result started = child.start(found.command.value());
    EXPECT_FALSE(started.ok);
    EXPECT_EQ(started.message, (dir.path() / "tool").string() + ": No such file or directory");
    // Ended, not NotStarted as in the refusals above: here the attempt was made and failed, so
    // there is an ending to read at once, without running the event loop.
    EXPECT_EQ(child.state(), CommandChild::State::Ended);
    EXPECT_EQ(child.ending().status, 127);
}

}  // namespace
}  // namespace velmora
