/*
 * Swaps the running process image for the program beside it, and reports a failure when that
 * cannot be done.
 */
#include "platform/window_program.h"

#include "platform/beside_this_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmora {

std::string WindowProgramPath()
{
    return BesideThisProgram(VELMORA_WINDOW_PROGRAM);
}

Result ExecWindowProgram(char* const argv[])
{
    const std::string path = WindowProgramPath();
    if (path.empty())
        return Result::failure("cannot open the window: the program's own path is unknown");
    ::execv(path.c_str(), argv);
    // Reached only when execv failed, since on success it does not return.
    return Result::failure("cannot open the window: " + path + ": " + std::strerror(errno));
}

}  // namespace velmora
