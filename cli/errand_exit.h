#pragma once
// The exit status of a run from a terminal whose errand did not happen, or
// happened: 0 when done; 4 when the run lock was another's; 5 when the
// permission to set the clock was refused (or a password was needed with
// --no-ask); 2 when the destination cannot be reached; 1 for every other
// failure. An errand given up for a signal is the ending's to count.

#include "core/errands.h"

namespace velmora {

// lockRefused: the errand's claim of the run lock was refused.
int ExitStatusOf(const ErrandOutcome& outcome, bool lockRefused);

}  // namespace velmora
