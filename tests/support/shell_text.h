#pragma once
// Small helpers for tests that type into a shell: a word quoted as the
// shell takes it back whatever it holds, and a file's whole text.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace velmora::test {

inline std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace velmora::test
