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
//
// slip and back go through the logic, built as the window builds it (out
// of Demo mode, without a recovery record), and answer once the errand has
// ended; the event loop runs meanwhile, as the window's does.
//
// Every answer ends with the milliseconds the call took, after a tab.

#include "core/local_time.h"
#include "core/logic.h"
#include "platform/timedated_clock.h"
#include "tests/support/await_clock.h"
#include "tests/support/recording_sound_player.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

namespace {

using namespace velmora;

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
    explicit Travel(TimedatedClock& clock)
        : logic(clock, player, "/opt/velmora")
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

    void stepped(ErrandStep) override { }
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

std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

std::string Run(TimedatedClock& clock, Travel& travel, const std::string& line)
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
    return "fail unknown command " + command;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    TimedatedClock clock;
    Travel travel(clock);
    std::cout << "ready" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        const auto start = std::chrono::steady_clock::now();
        const std::string answer = Run(clock, travel, line);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        std::cout << answer << '\t' << took.count() << std::endl;
    }
    return 0;
}
