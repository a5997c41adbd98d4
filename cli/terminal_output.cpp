#include "cli/terminal_output.h"

#include "cli/command_line.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace velmora {

namespace {

void WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Built anew rather than replaced in place, which GCC 12 warns about
// wrongly (-Wrestrict).
void ReplaceAll(std::string& text, std::string_view from, std::string_view to)
{
    std::string replaced;
    std::size_t at = 0;
    for (std::size_t found = text.find(from); found != std::string::npos;
         found = text.find(from, at)) {
        replaced.append(text, at, found - at);
        replaced.append(to);
        at = found + from.size();
    }
    replaced.append(text, at, std::string::npos);
    text = std::move(replaced);
}

}  // namespace

void SayOut(std::string_view text)
{
    WriteAll(STDOUT_FILENO, text);
}

void Complain(std::string_view message)
{
    WriteAll(STDERR_FILENO, ErrorLine(TerminalWords(message)));
}

std::string TerminalWords(std::string_view text)
{
    std::string words(text);
    // The window's two lines (what did not happen, and why) are one here.
    ReplaceAll(words, "\r\n", " ");
    // The window's way out; a terminal has none.
    ReplaceAll(words, ", or turn on Demo mode.", ".");
    ReplaceAll(words, ": turn on Demo mode.", ".");
    ReplaceAll(words, ", or use Demo mode.", ".");
    while (!words.empty() && (words.back() == '\n' || words.back() == ' '))
        words.pop_back();
    return words;
}

}  // namespace velmora
