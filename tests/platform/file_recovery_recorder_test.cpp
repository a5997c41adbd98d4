// The record written and removed without holding the caller's thread: asked
// from a running event loop, the flushes run on the recorder's own thread,
// one call after another in the order asked, and the answer comes through
// the caller's loop once the record is on disk; asked without a loop, the
// answer comes at once. A slow disk is played by a preloaded shim
// (tests/support/slow_fsync.c) that makes every fsync wait; this program
// starts itself again with it preloaded.

#include "core/recovery/recovery_record.h"
#include "platform/file_recovery_recorder.h"
#include "tests/support/env_guard.h"
#include "tests/support/recovery_fakes.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace velmora {
namespace {

bool SlowDiskLoaded()
{
    return dlsym(RTLD_DEFAULT, "velmora_slow_fsync_loaded") != nullptr;
}

std::string Read(const std::filesystem::path& file)
{
    std::ostringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

RecoveryRecord Record(const test::FakeBoot& boot, std::int64_t offsetUs)
{
    return {SlipPhase::Slipped, 1'719'828'000'000'000, boot.ns, boot.id, offsetUs, 0, true, {}, {}};
}

// Runs the event loop until `done` says so, or a generous guard runs out.
template <typename Done> void RunUntil(Done done, int guardMs = 60'000)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(guardMs, &loop, &QEventLoop::quit);
    loop.exec();
}

// Makes `call` from the running event loop, as the window's calls come,
// then runs the loop until `done` says so.
template <typename Call, typename Done> void FromTheLoop(Call call, Done done)
{
    QTimer::singleShot(0, call);
    RunUntil(done);
}

// The slow disk's log: "begin TID" and "end TID" for every flush.
class FlushLog {
public:
    FlushLog()
        : path_(dir_.filePath(QStringLiteral("flushes")).toStdString())
        , guard_("VELMORA_FSYNC_LOG", path_)
    {
    }

    std::vector<std::pair<std::string, pid_t>> lines() const
    {
        std::vector<std::pair<std::string, pid_t>> lines;
        std::ifstream file(path_);
        std::string what;
        pid_t thread = 0;
        while (file >> what >> thread)
            lines.emplace_back(what, thread);
        return lines;
    }
    // Flushes begun and not yet ended.
    int inProgress() const
    {
        int open = 0;
        for (const auto& [what, thread] : lines())
            open += what == "begin" ? 1 : -1;
        return open;
    }

private:
    QTemporaryDir dir_;
    std::string path_;
    test::EnvGuard guard_;
};

class RecorderAsync : public testing::Test {
protected:
    test::StateDirGuard state_;
    test::FakeBoot boot_;
};

// With every flush taking three seconds, the caller's event loop goes on
// turning meanwhile, and the answer comes on its thread once both flushes
// (the file's and the directory's) are done.
TEST_F(RecorderAsync, LeavesTheCallersThreadFreeWhileTheDiskFlushes)
{
    if (!SlowDiskLoaded())
        GTEST_SKIP() << "the slow disk " SLOW_FSYNC " could not be preloaded";
    FileRecoveryRecorder recorder(state_.recordFile(), boot_);
    FlushLog log;
    const test::EnvGuard slow("VELMORA_FSYNC_DELAY_MS", "3000");
    const pid_t callers = gettid();
    const RecoveryRecord record = Record(boot_, -86'400'000'000);

    int answers = 0;
    std::optional<Result> answer;
    pid_t answeredOn = 0;
    int flushesOpenAtAnswer = -1;
    std::string onDiskAtAnswer;
    bool answeredBeforeReturn = false;
    int turnsDuringAFlush = 0;
    FromTheLoop(
        [&] {
            recorder.writeAsync(record, [&](const Result& r) {
                ++answers;
                answer = r;
                answeredOn = gettid();
                flushesOpenAtAnswer = log.inProgress();
                onDiskAtAnswer = Read(state_.recordFile());
            });
            answeredBeforeReturn = answer.has_value();
        },
        [&] {
            turnsDuringAFlush += log.inProgress() > 0 ? 1 : 0;
            return answer.has_value();
        });
    QCoreApplication::processEvents();

    ASSERT_TRUE(answer) << "no answer";
    EXPECT_FALSE(answeredBeforeReturn)
        << "answered before the call returned: the disk was waited for";
    EXPECT_TRUE(answer->ok) << answer->message;
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answeredOn, callers) << "answered on another thread";
    EXPECT_GT(turnsDuringAFlush, 0) << "the caller's loop stood still while the disk flushed";
    const auto flushes = log.lines();
    EXPECT_GE(flushes.size(), 4u) << "the file and its directory were not both flushed";
    for (const auto& [what, thread] : flushes)
        EXPECT_NE(thread, callers) << "a flush ran on the caller's thread";
    EXPECT_EQ(flushesOpenAtAnswer, 0) << "answered before the record was on disk";
    EXPECT_EQ(onDiskAtAnswer, FormatRecord(record));
}

// Calls are served in the order they came, whatever each waits for.
TEST_F(RecorderAsync, ServesCallsInTheOrderAsked)
{
    FileRecoveryRecorder recorder(state_.recordFile(), boot_);
    const test::EnvGuard slow("VELMORA_FSYNC_DELAY_MS", "100");
    std::vector<std::string> answered;
    auto note = [&answered](std::string what) {
        return [&answered, what](const Result& r) { answered.push_back(what + (r.ok ? "" : "!")); };
    };
    FromTheLoop(
        [&] {
            recorder.writeAsync(Record(boot_, 1'000'000), note("first"));
            recorder.removeAsync(note("removed"));
            recorder.writeAsync(Record(boot_, 2'000'000), note("second"));
            recorder.writeAsync(Record(boot_, 3'000'000), note("third"));
        },
        [&] { return answered.size() == 4; });
    EXPECT_EQ(answered, (std::vector<std::string>{"first", "removed", "second", "third"}));
    EXPECT_EQ(Read(state_.recordFile()), FormatRecord(Record(boot_, 3'000'000)));
}

// A write asked for at once waits for those asked before it: the later
// record is the one left on disk.
TEST_F(RecorderAsync, ASynchronousWriteComesAfterThoseAskedBefore)
{
    FileRecoveryRecorder recorder(state_.recordFile(), boot_);
    const test::EnvGuard slow("VELMORA_FSYNC_DELAY_MS", "300");
    bool earlierAnswered = false;
    std::string afterTheWrite;
    FromTheLoop(
        [&] {
            recorder.writeAsync(
                Record(boot_, 1'000'000), [&](const Result&) { earlierAnswered = true; });
            const Result written = recorder.write(Record(boot_, 2'000'000));
            afterTheWrite = written.ok ? Read(state_.recordFile()) : written.message;
        },
        [&] { return earlierAnswered; });
    EXPECT_EQ(afterTheWrite, FormatRecord(Record(boot_, 2'000'000)));
    EXPECT_EQ(Read(state_.recordFile()), FormatRecord(Record(boot_, 2'000'000)))
        << "the earlier write landed last";
}

// A refusal comes the same way as a success: later, on the caller's thread.
TEST_F(RecorderAsync, ARefusalIsAnsweredLikeASuccess)
{
    const FileRecoveryRecorder nowhere(std::filesystem::path(), boot_);
    std::vector<Result> answers;
    bool answeredBeforeReturn = true;
    FromTheLoop(
        [&] {
            nowhere.writeAsync(
                Record(boot_, 1'000'000), [&](const Result& r) { answers.push_back(r); });
            nowhere.removeAsync([&](const Result& r) { answers.push_back(r); });
            answeredBeforeReturn = !answers.empty();
        },
        [&] { return answers.size() == 2; });
    EXPECT_FALSE(answeredBeforeReturn);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FALSE(answers[0].ok);
    EXPECT_NE(answers[0].message.find("no state directory"), std::string::npos)
        << answers[0].message;
    EXPECT_FALSE(answers[1].ok);
}

// A recorder that goes while a write is on its way finishes the write (the
// record asked for is on disk) and answers no one.
TEST_F(RecorderAsync, GoingWhileAWriteIsOnItsWayFinishesItAndAnswersNoOne)
{
    const test::EnvGuard slow("VELMORA_FSYNC_DELAY_MS", "300");
    bool answered = false;
    bool gone = false;
    std::string onDiskWhenGone;
    FromTheLoop(
        [&] {
            auto recorder = std::make_unique<FileRecoveryRecorder>(state_.recordFile(), boot_);
            recorder->writeAsync(Record(boot_, 1'000'000), [&](const Result&) { answered = true; });
            recorder.reset();
            onDiskWhenGone = Read(state_.recordFile());
            gone = true;
        },
        [&] { return gone; });
    RunUntil([] { return false; }, 100);
    EXPECT_EQ(onDiskWhenGone, FormatRecord(Record(boot_, 1'000'000)));
    EXPECT_FALSE(answered) << "an answer reached a recorder that had gone";
}

// A caller without a running event loop could never have an answer posted
// to it: it has it at once, after the calls asked before it.
TEST_F(RecorderAsync, WithoutARunningLoopAnswersAtOnceInTurn)
{
    FileRecoveryRecorder recorder(state_.recordFile(), boot_);
    const test::EnvGuard slow("VELMORA_FSYNC_DELAY_MS", "100");
    std::vector<std::string> answered;
    recorder.writeAsync(Record(boot_, 1'000'000),
        [&](const Result& r) { answered.push_back(r.ok ? Read(state_.recordFile()) : r.message); });
    recorder.removeAsync(
        [&](const Result& r) { answered.push_back(r.ok ? "removed" : r.message); });
    EXPECT_EQ(
        answered, (std::vector<std::string>{FormatRecord(Record(boot_, 1'000'000)), "removed"}));
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv)
{
    // The slow disk must be in the process from its start: this program
    // begins again with it preloaded, once.
    if (!velmora::SlowDiskLoaded() && !std::getenv("VELMORA_SLOW_FSYNC_TRIED")) {
        setenv("VELMORA_SLOW_FSYNC_TRIED", "1", 1);
        const char* preloaded = std::getenv("LD_PRELOAD");
        std::string preload = SLOW_FSYNC;
        if (preloaded && *preloaded)
            preload += std::string(":") + preloaded;
        setenv("LD_PRELOAD", preload.c_str(), 1);
        execv("/proc/self/exe", argv);
    }
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
