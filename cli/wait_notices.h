#pragma once
// Says on standard error what a run from a terminal is waiting for, only
// when it waits: a step of an errand that has not been answered within a
// moment (a password prompt, a slow time service) is named once, and a
// step answered at once says nothing. Where polkit's text agent asks for
// the password on this terminal, the agent's own prompt says it instead.

#include "core/errands.h"

#include <QTimer>

#include <set>
#include <string>

namespace velmora {

class WaitNotices {
public:
    // How long a step may take before it counts as a wait.
    static constexpr int kWaitMs = 400;

    WaitNotices();

    // The text agent answers authorization on this terminal from now on.
    void setAgentAsks(bool asks) { agentAsks_ = asks; }

    // An errand came to `step` (Idle: it has ended).
    void stepped(ErrandStep step);

    // Says `text` now, unless it has been said already.
    void sayOnce(const std::string& text);

private:
    QTimer timer_;
    std::string pending_;
    std::set<std::string> said_;
    bool agentAsks_ = false;
};

// The words for a wait at `step`; empty for Idle.
std::string WaitingFor(ErrandStep step);

// The words for a wait while a move an earlier run asked for may still land.
inline constexpr const char* kWaitingForMoveInFlight
    = "waiting: a move of the clock that an earlier run asked for may still land...";

// How often a run that waits for such a move looks at the clock again.
inline constexpr int kMoveInFlightRecheckMs = 1000;

}  // namespace velmora
