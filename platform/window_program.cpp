#include "platform/window_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace velmora {

std::string WindowProgramPath()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return (self.parent_path() / VELMORA_WINDOW_PROGRAM).string();
}

Result ExecWindowProgram(char* const argv[])
{
    const std::string path = WindowProgramPath();
    if (path.empty())
        return Result::failure("cannot open the window: the program's own path is unknown");
    ::execv(path.c_str(), argv);
    return Result::failure("cannot open the window: " + path + ": " + std::strerror(errno));
}

}  // namespace velmora
