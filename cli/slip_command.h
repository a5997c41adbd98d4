#pragma once
// `velmora slip WHEN [--no-ask] [-- COMMAND ARGS...]`: everything that can
// be refused is refused before anything changes (COMMAND not found or not
// runnable, the lock another's, a sync service the time service cannot
// switch, an earlier run's record in the way); then the engine's time slip;
// with COMMAND, COMMAND run once the clock reads WHEN, waited for, and the
// way back from the record, exiting with COMMAND's status. Inside the
// COMMAND of such a slip, it moves the clock further on that slip's record.
// A record of this boot that a run left behind is taken up and slipped on
// from. Ending signals are met as core/'s errands allow
// (cli/terminal_ending.h).

#include "core/aim.h"
#include "platform/time_service_presence.h"

#include <string>
#include <vector>

namespace velmora {

struct SlipOrder {
    Aim aim;
    std::vector<std::string> program;  // COMMAND and its arguments; empty: none
    bool noAsk = false;
    std::string commandLine;  // the whole line, as the holder of the lock names itself
    TimeServicePresence presence = TimeServicePresence::Unknown;  // as main() found it
};

// Runs the slip on this thread's QCoreApplication; the exit status.
int RunSlip(const SlipOrder& order);

}  // namespace velmora
