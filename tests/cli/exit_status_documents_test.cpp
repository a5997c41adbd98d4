// The exit statuses a script may meet are the same wherever they are
// written down: the table --help prints, the manual page's EXIT STATUS and
// the README's "From a terminal". A status added to one and forgotten in
// another, or one left behind, fails here.

#include "cli/exit_codes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace velmora {
namespace {

std::set<std::string> TableStatuses()
{
    std::set<std::string> statuses;
    for (const ExitCodeMeaning& line : kExitCodeMeanings)
        statuses.insert(line.status);
    return statuses;
}

// The lines of `path` from the first that matches `start` up to, not
// including, the next that matches `end`.
std::vector<std::string> Section(
    const std::string& path, const std::regex& start, const std::regex& end)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string line; std::getline(file, line);) {
        if (inside && std::regex_search(line, end))
            break;
        if (inside)
            lines.push_back(line);
        else
            inside = std::regex_search(line, start);
    }
    return lines;
}

// Each entry of EXIT STATUS is a tagged paragraph: ".TP", then ".B status".
TEST(ExitStatusDocuments, ManualPageListsTheStatusesOfTheTable)
{
    const std::vector<std::string> lines = Section(VELMORA_SOURCE_DIR "/docs/velmora.1",
        std::regex(R"(^\.SH "EXIT STATUS")"), std::regex(R"(^\.SH )"));
    ASSERT_FALSE(lines.empty()) << "no EXIT STATUS section";
    std::set<std::string> documented;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == ".TP" && lines[i + 1].starts_with(".B "))
            documented.insert(lines[i + 1].substr(3));
    EXPECT_EQ(documented, TableStatuses());
}

TEST(ExitStatusDocuments, ReadmeListsTheStatusesOfTheTable)
{
    const std::vector<std::string> lines = Section(
        VELMORA_SOURCE_DIR "/README.md", std::regex("^## From a terminal$"), std::regex("^## "));
    ASSERT_FALSE(lines.empty()) << "no section \"From a terminal\"";
    const std::regex row(R"(^\| `([^`]+)` \|)");
    std::set<std::string> documented;
    std::smatch match;
    for (const std::string& line : lines)
        if (std::regex_search(line, match, row))
            documented.insert(match[1]);
    EXPECT_EQ(documented, TableStatuses());
}

}  // namespace
}  // namespace velmora
