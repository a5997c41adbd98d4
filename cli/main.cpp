// The program people start, `velmora`: the terminal's commands run here,
// and the window is its own program beside this one, which this process
// becomes. Only QtCore and QtDBus are linked, so that a command from a
// terminal starts in a few milliseconds; the window's libraries load only
// in the window's program.

#include "cli/command_line.h"
#include "cli/terminal.h"
#include "platform/privilege.h"
#include "platform/window_program.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    // Before anything reads a single setting from the environment.
    if (velmora::StartedWithRaisedPrivileges()) {
        std::fputs(velmora::kRaisedPrivilegesText, stderr);
        return 1;
    }
    const std::vector<std::string> arguments(argv, argv + argc);
    if (velmora::ChooseFront(arguments) == velmora::Front::Window) {
        // The same process, arguments and environment: the window's
        // program does its own start-up, privileges and all.
        const velmora::Result opened = velmora::ExecWindowProgram(argv);
        std::fprintf(stderr, "velmora: %s\n", opened.message.c_str());
        return 1;
    }
    // Before any thread starts: each thread has its own capabilities.
    const velmora::SetClockAtStart settled = velmora::SettleSetClockAtStart();
    if (!settled.dropped.ok)
        std::fprintf(stderr, "velmora: %s\n", settled.dropped.message.c_str());
    return velmora::RunTerminal(arguments, settled.presence);
}
