/*
 * Turns the place of the state directory into one shared opening, then reports on it together with
 * the run lock. OpenStateDirAtStartup() comes first, because CheckAtStartup() works on the opening
 * it returns.
 */
#include "platform/startup_check.h"

namespace velmora {

namespace {

const char* const kNoHome = "there is no home directory";

}  // namespace

SharedStateDir OpenStateDirAtStartup(const std::optional<StatePlace>& place)
{
    if (!place)
        return SharedStateDir::Nowhere(kNoHome);
    return SharedStateDir::Opened(
        StateDirectory::Open(place->base, place->below, StateDirectory::Create::Yes));
}

StartupCheck CheckAtStartup(
    const std::optional<StatePlace>& place, const SharedStateDir& dir, RunLock& lock)
{
    StartupCheck check;
    if (!place) {
        check.demoOnly = true;
        check.lockProblem = kNoHome;
        return check;
    }
    const std::shared_ptr<const StateDirectory> opened = dir.get(StateDirectory::Create::Yes);
    // Without an open directory the lock is not tried, and the directory's problem stands for the
    // lock's as well.
    if (!opened->isOpen()) {
        check.dirProblem = opened->problem();
        check.lockProblem = opened->problem();
        return check;
    }
    check.lock = lock.hold();
    if (check.lock != RunLock::State::Held)
        check.lockProblem = lock.problem();
    return check;
}

}  // namespace velmora
