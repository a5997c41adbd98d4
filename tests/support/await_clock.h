#pragma once
// A test's way to call a Clock and have its answer before going on: the
// call is made, and the event loop runs until the answer has come (at once
// for a clock that answers at once, later for the time service). For tests
// only: the program itself never waits like this.

#include "core/clock.h"

#include <QEventLoop>
#include <QTimer>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace velmora::test {

template <typename Answer> Answer NoAnswer()
{
    if constexpr (std::is_same_v<Answer, Result>)
        return Result::failure("no answer within the guard");
    else
        return Answer{};
}

// Runs `start`, which is handed a way to finish, until it has finished or
// the guard has run out (then the answer says so).
template <typename Answer, typename Start> Answer Await(Start start, int guardMs = 60'000)
{
    // Shared with the callback, which may yet come after the guard ran out.
    struct State {
        std::optional<Answer> answer;
        QEventLoop* loop = nullptr;
    };
    auto state = std::make_shared<State>();
    start([state](Answer a) {
        state->answer = std::move(a);
        if (state->loop)
            state->loop->quit();
    });
    if (!state->answer) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer::singleShot(guardMs, &loop, &QEventLoop::quit);
        loop.exec();
        state->loop = nullptr;
    }
    if (!state->answer)
        return Answer(NoAnswer<Answer>());
    return *state->answer;
}

inline Result Authorize(Clock& clock)
{
    return Await<Result>([&](auto done) { clock.authorize([done](const Result& r) { done(r); }); });
}

inline Result StepBy(Clock& clock, Clock::Amount amount)
{
    return Await<Result>(
        [&](auto done) { clock.stepBy(std::move(amount), [done](const Result& r) { done(r); }); });
}

inline Result StepTo(Clock& clock, UtcMicros instant)
{
    return Await<Result>(
        [&](auto done) { clock.stepTo(instant, [done](const Result& r) { done(r); }); });
}

inline Result SwitchSync(Clock& clock, bool on)
{
    return Await<Result>(
        [&](auto done) { clock.switchSync(on, [done](const Result& r) { done(r); }); });
}

inline Result RestoreSync(Clock& clock, bool syncWasOn)
{
    return Await<Result>(
        [&](auto done) { clock.restoreSync(syncWasOn, [done](const Result& r) { done(r); }); });
}

struct SyncReading {
    Result result = Result::failure("no answer");
    bool on = false;
};

inline SyncReading ReadSync(Clock& clock)
{
    return Await<SyncReading>([&](auto done) {
        clock.readSync([done](const Result& r, bool on) { done(SyncReading{r, on}); });
    });
}

}  // namespace velmora::test
