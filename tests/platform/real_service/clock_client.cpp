// The program under test in the real-service tests: Velmora's own
// TimedatedClock on the system bus, driven one command a line from stdin,
// one answer a line on stdout. It runs as an ordinary user without any
// capability, as Velmora does on a desktop, since the time service lets a
// caller of its own user id (root) set the clock without asking polkit.
//
//   now             -> ok <UTC microseconds the process reads>
//   authorize       -> ok | fail <message>
//   sync            -> ok <1 if sync is on, else 0> | fail <message>
//   syncoff         -> ok | fail <message>
//   set <UTC usec>  -> ok | fail <message>   (a move to that instant)
//   restore <0|1>   -> ok | fail <message>
//   available       -> ok <1|0>
//   slip <keys>     -> ok | fail <status line>   (keys the digits, Start)
//   back            -> ok | fail <status line>   (Back)
//   textagent       -> ok | fail <why>   (polkit's text agent, held from now on)
//   startup         -> ok nothing | ok <right|away|unsure> | fail <why>
//                      (the window's start-up with the record it finds: a
//                      move of an earlier run that may still land is waited
//                      for, looking again every second; the question then
//                      asked is answered Yes, and the answer comes once its
//                      return has ended)
//
// With --no-ask, the clock never lets polkit or the service ask for a
// password. With --commands-fd N the commands come on that descriptor
// (standard input is then the terminal the text agent serves). With
// --state DIR the way back is kept on record as the window keeps it, in
// DIR as $XDG_STATE_HOME, after the window's start-up check and under its
// run lock; without it nothing is recorded.
//
// slip and back go through the logic, built as the window builds it (out
// of Demo mode), and answer once the errand has ended; the event loop runs
// meanwhile, as the window's does.
//
// Every answer ends with the milliseconds the call took, after a tab.
// While a command runs, the program says what it does on lines of their own
// that begin with "# ": every step an errand comes to ("# step Moving"),
// and every look at a record whose move may still land ("# waiting").

#include "core/local_time.h"
#include "core/logic.h"
#include "core/recovery/startup_prompt.h"
#include "platform/file_recovery_recorder.h"
#include "platform/flock_run_lock.h"
#include "platform/shared_state_dir.h"
#include "platform/startup_check.h"
#include "platform/state_dir.h"
#include "platform/system_boot_info.h"
#include "platform/text_agent.h"
#include "platform/timedated_clock.h"
#include "tests/support/await_clock.h"
#include "tests/support/recording_sound_player.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace {

using namespace velmora;

void Note(const std::string& what)
{
    std::cout << "# " << what << std::endl;
}

// The way back on record, as the window keeps it: the state directory
// opened once at start-up, the run lock held in it, the record kept there.
struct Keeping {
    explicit Keeping(const std::optional<StatePlace>& place)
        : dir(OpenStateDirAtStartup(place))
        , lock(dir)
        , check(CheckAtStartup(place, dir, lock))
        , recorder(dir, boot)
    {
        recorder.setRunLock(&lock);
        if (!check.dirProblem.empty() || lock.state() != RunLock::State::Held)
            std::cerr << "clock_client: " << check.dirProblem << lock.problem() << std::endl;
    }

    SharedStateDir dir;
    FlockRunLock lock;
    StartupCheck check;
    SystemBootInfo boot;
    FileRecoveryRecorder recorder;
};

std::string Answer(const Result& result, const std::string& value = {})
{
    if (!result.ok)
        return "fail " + result.message;
    return value.empty() ? "ok" : "ok " + value;
}

std::string NowMicros()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return std::to_string(static_cast<long long>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000);
}

// The time slip as the window has it, on the clock under test.
struct Travel : TimeTravelObserver {
    Travel(TimedatedClock& clock, const RecoveryRecorder* recorder)
        : logic(clock, player, "/opt/velmora", recorder)
    {
        logic.controls().toggle(CheckMark::mnuF_DemoMode);  // on by default
        logic.setTravelObserver(this);
    }

    std::string slip(const std::string& keys)
    {
        for (char digit : keys)
            logic.entry().Click(static_cast<std::int16_t>(digit - '0'));
        settle([this] { logic.travel().TimeSlip(); });
        const WindowControls& controls = logic.controls();
        return logic.travel().Slipped() ? "ok" : "fail " + controls.status();
    }

    std::string back()
    {
        settle([this] { logic.travel().GoBack(); });
        const WindowControls& controls = logic.controls();
        return logic.travel().Slipped() ? "fail " + controls.status() : "ok";
    }

    // Begins an errand and runs the event loop until it has ended.
    template <typename Begin> void settle(Begin begin)
    {
        test::Await<bool>(
            [&](auto done) {
                whenSettled = [done] { done(true); };
                begin();
                if (!logic.travel().Busy())
                    done(true);
            },
            3'600'000);
        whenSettled = {};
    }

    // The start-up question answered Yes: the return from the record, and
    // how it ended; none if it never did.
    std::optional<ErrandOutcome> returnFrom(
        const RecoveryRecord& record, const Reckoning& reckoning)
    {
        return test::Await<std::optional<ErrandOutcome>>(
            [&](auto done) {
                logic.travel().ReturnFrom(
                    record, reckoning, [done](const ErrandOutcome& outcome) { done(outcome); });
            },
            3'600'000);
    }

    void stepped(ErrandStep step) override { Note(std::string("step ") + NameOf(step)); }
    void slipped() override { }
    void settled() override
    {
        if (whenSettled)
            whenSettled();
    }

    RecordingSoundPlayer player;
    Logic logic;
    std::function<void()> whenSettled;
};

const char* VerdictWord(Reckoning::Verdict verdict)
{
    switch (verdict) {
    case Reckoning::Verdict::Right:
        return "right";
    case Reckoning::Verdict::Away:
        return "away";
    case Reckoning::Verdict::Unsure:
        return "unsure";
    case Reckoning::Verdict::Unknown:
        break;
    }
    return "unknown";
}

// Runs the event loop for a second, as the window's does between looks.
void Pause()
{
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
}

// What the window does at start-up with the record it finds
// (ui/recovery_prompt.cpp): the same prompt, the same wait while an earlier
// run's move may still land, and Yes to the question. Only in the boot of
// the record: after a restart the window also asks whether the clock is
// synchronised, which the rig cannot restart to need.
std::string StartUp(Clock& clock, Travel& travel, const Keeping* keeping)
{
    if (!keeping)
        return "fail no record is kept without --state";
    const bool holdsLock = keeping->lock.state() == RunLock::State::Held;
    for (;;) {
        const RecoveryRecorder::Found found = keeping->recorder.find();
        Circumstances now;
        if (found.state == RecoveryRecorder::Found::State::Usable)
            now = Observe(clock, keeping->recorder, found.record);
        const StartupPrompt prompt
            = StartupRecoveryPrompt(holdsLock, found, keeping->recorder.file(), now);
        switch (prompt.kind) {
        case StartupPrompt::Kind::Nothing:
            return "ok nothing";
        case StartupPrompt::Kind::Warning:
            return "fail warning " + prompt.text;
        case StartupPrompt::Kind::Waiting:
            Note("waiting");
            Pause();
            continue;
        case StartupPrompt::Kind::Question:
            break;
        }
        const std::string verdict = VerdictWord(prompt.reckoning.verdict);
        Note("question " + verdict);
        const std::optional<ErrandOutcome> outcome
            = travel.returnFrom(found.record, prompt.reckoning);
        if (!outcome)
            return "fail the return did not end";
        if (outcome->end != ErrandEnd::Done || !outcome->leftToDo.empty())
            return "fail " + StatusAfter(*outcome);
        return "ok " + verdict;
    }
}

std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

std::string Run(TimedatedClock& clock, Travel& travel, const Keeping* keeping,
    std::unique_ptr<TextAgent>& agent, const std::string& line)
{
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "now")
        return "ok " + NowMicros();
    if (command == "available")
        return std::string("ok ") + (clock.isAvailable(std::chrono::seconds(30)) ? "1" : "0");
    if (command == "authorize")
        return Answer(test::Authorize(clock));
    if (command == "sync") {
        const test::SyncReading sync = test::ReadSync(clock);
        return Answer(sync.result, sync.on ? "1" : "0");
    }
    if (command == "syncoff")
        return Answer(test::SwitchSync(clock, false));
    if (command == "set") {
        long long usec = 0;
        words >> usec;
        return Answer(test::StepBy(clock, [&clock, usec] { return usec - clock.readUtc(); }));
    }
    if (command == "restore") {
        int syncWasOn = 0;
        words >> syncWasOn;
        return Answer(test::RestoreSync(clock, syncWasOn != 0));
    }
    if (command == "slip") {
        std::string keys;
        words >> keys;
        return OneLine(travel.slip(keys));
    }
    if (command == "back")
        return OneLine(travel.back());
    if (command == "startup")
        return OneLine(StartUp(clock, travel, keeping));
    if (command == "textagent") {
        agent = std::make_unique<TextAgent>();
        return agent->state() == TextAgent::State::Registered ? "ok" : "fail " + agent->why();
    }
    return "fail unknown command " + command;
}

// The next command line, without its newline; false at the end.
bool ReadLine(std::FILE* in, std::string& line)
{
    line.clear();
    for (int c; (c = std::fgetc(in)) != EOF;) {
        if (c == '\n')
            return true;
        line += static_cast<char>(c);
    }
    return !line.empty();
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const bool noAsk = arguments.contains(QStringLiteral("--no-ask"));
    const qsizetype fdAt = arguments.indexOf(QStringLiteral("--commands-fd"));
    std::FILE* in = fdAt < 0 ? stdin : fdopen(arguments.value(fdAt + 1).toInt(), "r");
    std::unique_ptr<Keeping> keeping;
    if (const qsizetype stateAt = arguments.indexOf(QStringLiteral("--state")); stateAt >= 0) {
        qputenv("XDG_STATE_HOME", arguments.value(stateAt + 1).toLocal8Bit());
        keeping = std::make_unique<Keeping>(FindStatePlace());
    }
    TimedatedClock clock(QDBusConnection::systemBus(), std::chrono::seconds(5),
        noAsk ? TimedatedClock::Asking::Never : TimedatedClock::Asking::Allowed);
    Travel travel(clock, keeping ? &keeping->recorder : nullptr);
    std::unique_ptr<TextAgent> agent;
    std::cout << "ready" << std::endl;
    for (std::string line; in && ReadLine(in, line);) {
        const auto start = std::chrono::steady_clock::now();
        const std::string answer = Run(clock, travel, keeping.get(), agent, line);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        std::cout << answer << '\t' << took.count() << std::endl;
    }
    return 0;
}
