#pragma once
// What a run from a terminal writes: results on standard output, and
// errors and notes on standard error as "velmora: ..." lines. The program's
// own texts break lines the classic way (CR LF) and some end with advice
// for the window; here such a text is one line, without that advice. A write that
// fails (a closed terminal gives EIO) is let go: nothing ends because of it.

#include <string>
#include <string_view>

namespace velmora {

// Writes text as it is to standard output.
void SayOut(std::string_view text);

// Writes "velmora: <message>" and a line break to standard error, the
// message worded for the terminal.
void Complain(std::string_view message);

// A text of the clock path for the terminal: its CR LF lines joined into
// one, the window's advice to turn on Demo mode left out.
std::string TerminalWords(std::string_view text);

}  // namespace velmora
