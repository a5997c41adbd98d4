/*
 * Takes the arguments of a terminal run through parsing to one command and returns its exit
 * status. Whatever can be answered at once is written and returned before Qt starts; only the
 * remaining commands get a QCoreApplication, which lives until they return.
 */
#include "cli/terminal.h"

#include "cli/back_command.h"
#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "cli/slip_command.h"
#include "cli/status_command.h"
#include "cli/terminal_output.h"
#include "core/recovery/lock_holder.h"

#include <QCoreApplication>

#include <unistd.h>

namespace velmora {

namespace {

// The line as the holder of the run lock names itself: the program as
// people call it, then the words as given.
std::string CommandLineOf(const std::vector<std::string>& arguments)
{
    // The first argument is skipped and the fixed name put in its place, so the path the program
    // was started by does not show. The list must hold at least that one argument, or begin() + 1
    // would pass its end.
    std::vector<std::string> words{kProgramName};
    words.insert(words.end(), arguments.begin() + 1, arguments.end());
    return QuoteCommandLine(words);
}

}  // namespace

int RunTerminal(const std::vector<std::string>& arguments, TimeServicePresence presence)
{
    const Expected<Invocation> parsed = ParseCommandLine(arguments);
    // This has to answer for a failed parse as well, since value() is read below without another
    // check.
    if (const std::optional<Reply> reply = ImmediateReply(parsed)) {
        SayOut(reply->out);
        if (!reply->err.empty())
            (void)::write(STDERR_FILENO, reply->err.data(), reply->err.size());
        return reply->status;
    }
    const Invocation& invocation = parsed.value();
    // Qt is given no words of ours to read.
    int argc = 1;
    // QCoreApplication keeps references to argc and argv, so they are locals declared before it
    // and outlive it.
    char name[] = "velmora";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));

    switch (invocation.command) {
    case Command::Slip:
        return RunSlip({invocation.aim, invocation.program, invocation.noAsk,
            CommandLineOf(arguments), presence});
    case Command::Back:
        return RunBack({invocation.yes, invocation.takeOver, invocation.noAsk,
            invocation.afterLogin, CommandLineOf(arguments), presence});
    case Command::Status:
        return RunStatus(invocation.json);
    case Command::Window:
    case Command::Help:
    case Command::Version:
        break;
    }
    return StatusOf(ExitCode::Usage);
}

}  // namespace velmora
