/*
 * Swaps the running executable's own file name for the given one.
 */
#include "platform/beside_this_program.h"

#include <filesystem>
#include <system_error>

namespace velmora {

std::string BesideThisProgram(const char* name)
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    // An absolute name replaces the directory altogether: "/a/b" stays "/a/b".
    return (self.parent_path() / name).string();
}

}  // namespace velmora
