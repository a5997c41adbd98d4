#pragma once
// Reads the words typed after `velmora` into an Invocation: the window, one
// of the commands slip, back and status with their operands and options,
// or a request for help or the version; or a usage error, as a message for
// the user. It also says what to print at once for help, the version and a
// usage error. It parses and checks only: it does not print, exit or touch
// the clock.
//
// How main uses it: ChooseFront first, on the untouched arguments. The
// terminal front parses them as they are. The window front constructs the
// QApplication first, which takes Qt's own options (-platform, -style...)
// out of argc and argv, and then parses what is left, which must be nothing.

#include "core/aim.h"
#include "core/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

inline constexpr const char* kProgramName = "velmora";

enum class Front {
    Window,  // no command: QApplication gets the arguments first
    Terminal,  // a command, --help, --version, or a word that is none of Qt's
};

enum class Command {
    Window,  // `velmora` alone: the window, as ever
    Slip,
    Back,
    Status,
    Help,  // print `text` on stdout and exit 0
    Version,  // likewise
};

struct Invocation {
    Command command = Command::Window;

    // slip
    Aim aim;
    std::string when;  // WHEN as typed, for messages
    // COMMAND and its arguments, byte for byte as they came; empty: none.
    std::vector<std::string> program;

    // slip, back
    bool noAsk = false;  // fail instead of asking for a password

    // back
    bool yes = false;  // after a restart, set the clock without asking
    bool takeOver = false;  // go back even while another traveller holds the slip
    bool afterLogin = false;  // started at login: silent without a record

    // status
    bool json = false;

    // Help, Version
    std::string text;
};

// arguments: argv as it came, the program's name first.
Front ChooseFront(const std::vector<std::string>& arguments);

// arguments: argv, the program's name first; for the window front, what is
// left once QApplication has taken its own options.
Expected<Invocation> ParseCommandLine(const std::vector<std::string>& arguments);

// What to print before exiting at once, and the exit status.
struct Reply {
    int status = 0;
    std::string out;  // for stdout
    std::string err;  // for stderr
};

// For help, the version and a usage error; empty when there is work to do.
std::optional<Reply> ImmediateReply(const Expected<Invocation>& parsed);

// A message for stderr: "velmora: <message>" and a line break.
std::string ErrorLine(std::string_view message);

}  // namespace velmora
