// The program whose terminal polkit's text agent serves in the tests of
// TextAgent: it makes one, says how that went, holds it until its command
// input ends, and then says that the agent was stopped.
//
// Usage: text_agent_probe --program PATH [--wait-ms N] [--commands-fd FD]
// Prints "<state>\t<why>" once the agent is up or not, "stopped" at the end.

#include "platform/text_agent.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

const char* Name(velmora::TextAgent::State state)
{
    using State = velmora::TextAgent::State;
    switch (state) {
    case State::Registered:
        return "Registered";
    case State::NotNeeded:
        return "NotNeeded";
    case State::NoTerminal:
        return "NoTerminal";
    case State::NotInstalled:
        return "NotInstalled";
    case State::Failed:
        break;
    }
    return "Failed";
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption program("program", "the agent to start", "path");
    const QCommandLineOption wait("wait-ms", "how long it may take to register", "ms", "10000");
    const QCommandLineOption commands("commands-fd", "where the commands come from", "fd", "0");
    parser.addOptions({program, wait, commands});
    parser.process(app);

    {
        velmora::TextAgent agent(
            {parser.value(program), std::chrono::milliseconds(parser.value(wait).toInt())});
        std::printf("%s\t%s\n", Name(agent.state()), agent.why().c_str());
        std::fflush(stdout);
        char buffer[256];
        while (::read(parser.value(commands).toInt(), buffer, sizeof buffer) > 0) { }
    }
    std::printf("stopped\n");
    return 0;
}
