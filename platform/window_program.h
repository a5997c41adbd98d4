#pragma once
// Opens the window by replacing this process with the window's own program,
// which lies beside the running one (platform/beside_this_program.h). The
// process keeps its id and its environment, so the run lock's holder and
// whoever follows the pid see the window as the same process. It does not
// start the window itself: that program does its own start-up.

#include "core/result.h"

#include <string>

namespace velmora {

// The window program's path: beside the running program.
std::string WindowProgramPath();

// Executes the window program with these arguments (argv[0] first, ended
// by nullptr) and this environment. Returns only when it cannot: why not.
Result ExecWindowProgram(char* const argv[]);

}  // namespace velmora
