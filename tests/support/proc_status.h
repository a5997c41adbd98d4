#pragma once
// One field of this process's /proc/self/status, as the kernel writes it
// ("SigIgn", "SigBlk" and the like), or "?" when there is none.

#include <cstring>
#include <fstream>
#include <string>

namespace velmora::test {

inline std::string ProcStatusField(const char* name)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(std::string(name) + ":", 0) == 0)
            return line.substr(line.find_first_not_of(" \t", std::strlen(name) + 1));
    }
    return "?";
}

}  // namespace velmora::test
