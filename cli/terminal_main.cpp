// The terminal's commands, as the library that `velmora` loads for any
// words typed after it. Words that are Qt's own options for the window
// (-platform, -style...) open the window instead, as `velmora` alone does.

#include "cli/command_line.h"
#include "cli/terminal.h"
#include "platform/privilege.h"
#include "platform/terminal_library.h"
#include "platform/window_program.h"

#include <cstdio>
#include <string>
#include <vector>

extern "C" int velmora_terminal_main(int argc, char* argv[])
{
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
