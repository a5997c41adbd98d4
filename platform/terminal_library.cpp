/*
 * Finds the command library beside the program, loads it and hands control to its entry point.
 * Each step that fails prints its reason and returns 1.
 */
#include "platform/terminal_library.h"

#include "platform/beside_this_program.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace velmora {

int RunTerminalLibrary(int argc, char* argv[])
{
    const std::string path = BesideThisProgram(kTerminalLibrary);
    if (path.empty()) {
        std::fputs("velmora: cannot run the command: the program's own path is unknown\n", stderr);
        return 1;
    }
    // Kept loaded until the process ends: exit runs what the library registered.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW resolves every function at loading, so a missing one is reported here and not
    // midway through a command.
    if (!library) {
        std::fprintf(stderr, "velmora: cannot run the command: %s\n", ::dlerror());
        return 1;
    }
    using Entry = decltype(&velmora_terminal_main);
    // The type comes from the header's declaration, so the call matches it.
    const auto entry = reinterpret_cast<Entry>(::dlsym(library, "velmora_terminal_main"));
    if (!entry) {
        std::fprintf(stderr, "velmora: cannot run the command: %s\n", ::dlerror());
        return 1;
    }
    return entry(argc, argv);
}

}  // namespace velmora
