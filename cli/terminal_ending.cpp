/*
 * Maps where a run stands to the one move that answers an ending signal, keeping no state, so the
 * same stand gives the same move however often it is asked.
 */
#include "cli/terminal_ending.h"

namespace velmora {

TerminalMove OnEndAsked(TerminalStand stand)
{
    switch (stand) {
    case TerminalStand::Preparing:
        return TerminalMove::EndNow;
    case TerminalStand::Untouched:
    case TerminalStand::Undoable:
        return TerminalMove::Abandon;
    case TerminalStand::Changing:
        return TerminalMove::WaitThenBack;
    case TerminalStand::Slipped:
        return TerminalMove::GoBack;
    case TerminalStand::CommandRuns:
        return TerminalMove::WaitForCommand;
    case TerminalStand::GoingBack:
        return TerminalMove::GoOn;
    }
    return TerminalMove::GoOn;
}

}  // namespace velmora
