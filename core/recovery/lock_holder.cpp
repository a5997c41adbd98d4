/*
 * Turns a lock holder's description into text and back, and words it for messages. FormatHolder
 * writes a magic line and then key=value lines. ParseHolder takes those keys in whatever order: it
 * splits them into a map, makes sure that none is missing, and only then converts the values.
 * HoldsTheClock builds its sentence on DescribeHolder, while QuoteCommandLine stands apart and
 * joins words into one line.
 */
#include "core/recovery/lock_holder.h"

#include "core/recovery/parse_number.h"

#include <map>

namespace velmora {

namespace {

constexpr std::string_view kMagic = "velmora-lock-holder 1";
constexpr std::string_view kKeys[] = {"pid", "start_time", "kind", "since_utc_us", "command"};

Expected<LockHolder> Refused(std::string problem)
{
    return Expected<LockHolder>::failure(std::move(problem));
}

// Characters a shell takes as they are, in a word of their own.
bool IsPlain(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || std::string_view("+-_./:=,@%^").find(c) != std::string_view::npos;
}

}  // namespace

std::string FormatHolder(const LockHolder& holder)
{
    // A line break inside the command would end its line early, and ParseHolder would refuse what
    // follows or take it for another key.
    std::string command = holder.commandLine;
    for (char& c : command)
        if (c == '\n' || c == '\r')
            c = ' ';
    return std::string(kMagic) + "\n" + "pid=" + std::to_string(holder.pid) + "\n"
        + "start_time=" + std::to_string(holder.startTime) + "\n"
        + "kind=" + (holder.kind == LockHolder::Kind::Window ? "window" : "command") + "\n"
        + "since_utc_us=" + std::to_string(holder.sinceUtc) + "\n" + "command=" + command + "\n";
}

Expected<LockHolder> ParseHolder(std::string_view text)
{
    // The line break is part of the comparison, so a first line ending in "10" does not pass for
    // "1". A text that is too short fails here too, so the prefix removed next is there.
    if (text.substr(0, kMagic.size() + 1) != std::string(kMagic) + "\n")
        return Refused("it is not a description of a Velmora that holds the run lock");
    text.remove_prefix(kMagic.size() + 1);
    std::map<std::string, std::string, std::less<>> values;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos)
            return Refused("a line does not end");
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        // Splits at the first equals sign only, so a command such as "env A=1" keeps its own in
        // the value.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return Refused("a line is not key=value");
        const std::string key(line.substr(0, eq));
        bool known = false;
        for (std::string_view k : kKeys)
            known = known || k == key;
        if (!known)
            return Refused("unknown key " + key);
        if (!values.emplace(key, std::string(line.substr(eq + 1))).second)
            return Refused("key " + key + " appears twice");
    }
    // Once this loop has passed, each values[...] below finds its key and inserts nothing.
    for (std::string_view k : kKeys)
        if (values.find(k) == values.end())
            return Refused("key " + std::string(k) + " is missing");

    LockHolder holder;
    // ParseNumber takes a minus sign for a signed type, hence the separate test for zero and
    // below.
    if (!ParseNumber(values["pid"], holder.pid) || holder.pid <= 0)
        return Refused("pid is not a process id");
    if (!ParseNumber(values["start_time"], holder.startTime))
        return Refused("start_time is not a whole number");
    if (!ParseNumber(values["since_utc_us"], holder.sinceUtc))
        return Refused("since_utc_us is not a whole number");
    const std::string& kind = values["kind"];
    if (kind == "window")
        holder.kind = LockHolder::Kind::Window;
    else if (kind == "command")
        holder.kind = LockHolder::Kind::Command;
    else
        return Refused("kind is neither window nor command");
    holder.commandLine = values["command"];
    // A window may leave the command empty, since DescribeHolder does not use it; a command is
    // named by nothing else.
    if (holder.kind == LockHolder::Kind::Command && holder.commandLine.empty())
        return Refused("a command holds the lock, but its line is empty");
    return holder;
}

std::string DescribeHolder(const LockHolder& holder)
{
    const std::string pid = "(pid " + std::to_string(holder.pid) + ")";
    if (holder.kind == LockHolder::Kind::Window)
        return "Velmora's window " + pid;
    return holder.commandLine + " " + pid;
}

std::string HoldsTheClock(const std::optional<LockHolder>& holder)
{
    if (!holder)
        return "Another copy of Velmora holds the clock";
    return DescribeHolder(*holder) + " holds the clock";
}

std::string QuoteCommandLine(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& word : words) {
        if (!line.empty())
            line += ' ';
        // An empty word counts as not plain, so it comes out as '' and is not lost from the line.
        bool plain = !word.empty();
        for (char c : word)
            plain = plain && IsPlain(c);
        if (plain) {
            line += word;
            continue;
        }
        line += '\'';
        for (char c : word) {
            // A quote cannot stand inside single quotes: close them, add an escaped quote, open
            // them again. So it's becomes 'it'\''s'.
            if (c == '\'')
                line += "'\\''";
            else
                line += (c == '\n' || c == '\r') ? ' ' : c;
        }
        line += '\'';
    }
    return line;
}

}  // namespace velmora
