// The program people start, `velmora`. It links no Qt: with no arguments it
// becomes the window's program beside it at once, and for anything else it
// loads the terminal's commands from their library beside it (QtCore and
// QtDBus come with that library). So the window's start pays nothing for
// the terminal, and a command nothing for the window.

#include "platform/raised_privileges.h"
#include "platform/terminal_library.h"
#include "platform/window_program.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    // Before anything reads a single setting from the environment.
    if (velmora::StartedWithRaisedPrivileges()) {
        std::fputs(velmora::kRaisedPrivilegesText, stderr);
        return 1;
    }
    // No words: the window, as ever. Its own program does its own start-up.
    if (argc < 2) {
        const velmora::Result opened = velmora::ExecWindowProgram(argv);
        std::fprintf(stderr, "velmora: %s\n", opened.message.c_str());
        return 1;
    }
    return velmora::RunTerminalLibrary(argc, argv);
}
