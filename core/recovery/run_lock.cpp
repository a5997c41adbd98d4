/*
 * Turns one attempt at the run lock into success or a one-line reason.
 */
#include "core/recovery/run_lock.h"

namespace velmora {

Result Claim(RunLock& lock)
{
    switch (lock.hold()) {
    case RunLock::State::Held:
        return Result::success();
    case RunLock::State::Busy:
        // A holder that has not described itself, or has gone since, leaves the general sentence
        // below.
        if (const std::optional<LockHolder> holder = lock.holder())
            return Result::failure(HoldsTheClock(holder) + ": only it may set the clock.");
        return Result::failure(
            "Another copy of Velmora is running: only that one may set the clock.");
    case RunLock::State::Unavailable:
        break;
    }
    return Result::failure("The run lock cannot be held: " + lock.problem());
}

}  // namespace velmora
