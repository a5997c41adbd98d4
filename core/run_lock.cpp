/*
 * Takes the run lock through hold() and turns its state into an answer: nothing when held,
 * otherwise one line saying why not.
 */
#include "core/run_lock.h"

namespace velmora {

std::optional<std::string> Claim(RunLock& lock)
{
    switch (lock.hold()) {
    case RunLock::State::Held:
        return std::nullopt;
    case RunLock::State::Busy:
        return "Another copy of Velmora is running: only that one may set the clock.";
    case RunLock::State::Unavailable:
        break;
    }
    return "The run lock cannot be held: " + lock.problem();
}

}  // namespace velmora
