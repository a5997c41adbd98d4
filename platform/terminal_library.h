#pragma once
// The terminal's commands live in a library beside the program people
// start (platform/beside_this_program.h), loaded only when a command is
// given: the window's start then pays nothing for QtCore and QtDBus, which
// the library brings in. This runs the library's entry point; the library
// defines it. Neither loads Qt itself.

namespace velmora {

// The library's file name, beside the program.
inline constexpr const char* kTerminalLibrary = "libvelmora-terminal.so";

// Loads the library and runs its entry point with main's arguments; the
// entry point's exit status, or 1 with the reason on stderr when the
// library cannot be loaded.
int RunTerminalLibrary(int argc, char* argv[]);

}  // namespace velmora

// The library's entry point: main, for a command given in a terminal.
extern "C" __attribute__((visibility("default"))) int velmora_terminal_main(int argc, char* argv[]);
