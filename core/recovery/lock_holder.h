#pragma once
// Who holds the run lock, as the holder describes itself to the copies that
// find the lock busy: its process (the pid, and the kernel's start time of
// that process, so that a later process with the same pid is not taken for
// it), whether it is the window or a command from a terminal and that
// command's line, and since when it holds the lock. This file formats the
// description, reads it back and words it for the user; keeping it beside
// the lock, and telling whether its process still lives, is platform/'s.

#include "core/local_time.h"
#include "core/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct LockHolder {
    enum class Kind { Window, Command };
    Kind kind = Kind::Window;
    std::int64_t pid = 0;
    std::uint64_t startTime = 0;  // clock ticks since the boot, as /proc/PID/stat gives it
    UtcMicros sinceUtc = 0;  // when it took the lock
    std::string commandLine;  // Command: the line as typed, "velmora slip +90d -- ./suite"

    bool operator==(const LockHolder&) const = default;
};

std::string FormatHolder(const LockHolder& holder);

// Takes only a description in exactly the written form; otherwise says
// what is wrong with it.
Expected<LockHolder> ParseHolder(std::string_view text);

// The holder as the user knows it: "Velmora's window (pid 1234)", or the
// command line and the pid, "velmora slip +90d -- ./suite (pid 1234)".
std::string DescribeHolder(const LockHolder& holder);

// "<holder> holds the clock", or, for a holder that has not described
// itself, that another copy of Velmora does.
std::string HoldsTheClock(const std::optional<LockHolder>& holder);

// A command line as a shell would take it back: each word as it is where
// it is plain, else in single quotes; a line break shows as a space, so
// that the description stays one line.
std::string QuoteCommandLine(const std::vector<std::string>& words);

}  // namespace velmora
