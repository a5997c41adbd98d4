#include "platform/startup_check.h"

namespace velmora {

StartupCheck CheckAtStartup(const std::optional<StatePlace>& place, RunLock& lock)
{
    StartupCheck check;
    if (!place) {
        check.demoOnly = true;
        check.lockProblem = "there is no home directory";
        return check;
    }
    const StateDirectory dir
        = StateDirectory::Open(place->base, place->below, StateDirectory::Create::Yes);
    if (!dir.isOpen()) {
        check.dirProblem = dir.problem();
        check.lockProblem = dir.problem();
        return check;
    }
    check.lock = lock.hold();
    if (check.lock != RunLock::State::Held)
        check.lockProblem = lock.problem();
    return check;
}

}  // namespace velmora
