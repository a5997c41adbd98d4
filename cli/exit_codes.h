#pragma once
// The exit status of every run from a terminal, in one place: the values
// the commands return and the table that --help prints (the manual page
// lists the same). Under `slip WHEN -- COMMAND` the status is COMMAND's
// own once the clock is back; the values here are Velmora's own.

#include <array>

namespace velmora {

enum class ExitCode : int {
    Done = 0,  // done; status: the clock shows the real time
    Failed = 1,  // nothing changed, or the message says what is left
    Usage = 2,  // the command line is wrong, or WHEN is refused
    Slipped = 3,  // status: the clock is slipped
    Held = 4,  // another traveller (a window or a command) holds the clock
    NotAuthorized = 5,  // permission to set the clock was refused, or --no-ask
    CommandNotRunnable = 126,  // COMMAND was found but cannot be run
    CommandNotFound = 127,  // COMMAND was not found
    KilledBySignal = 128,  // plus the number of the signal that ended COMMAND
};

constexpr int StatusOf(ExitCode code)
{
    return static_cast<int>(code);
}

// The status for COMMAND ended by signal `signal`, as a shell reports it.
constexpr int StatusOfSignal(int signal)
{
    return StatusOf(ExitCode::KilledBySignal) + signal;
}

// One line of the table: the status as it is written, and what it means.
struct ExitCodeMeaning {
    const char* status;
    const char* meaning;
};

inline constexpr std::array<ExitCodeMeaning, 9> kExitCodeMeanings{{
    {"0", "done; status: the clock shows the real time"},
    {"1", "failed: nothing changed, or the message says what is left"},
    {"2", "the command line is wrong, or WHEN is refused"},
    {"3", "status: the clock is slipped"},
    {"4", "another traveller holds the clock (the message says who)"},
    {"5", "not authorized to set the clock"},
    {"126", "COMMAND cannot be run"},
    {"127", "COMMAND was not found"},
    {"128+N", "COMMAND was ended by signal N"},
}};

// What follows the table: where the other statuses come from.
inline constexpr const char* kExitCodeOthers
    = "Otherwise, once COMMAND has run: its own status, with the clock back.";

}  // namespace velmora
