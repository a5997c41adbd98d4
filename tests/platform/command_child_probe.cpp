// Runs COMMAND through CommandChild as `velmora slip WHEN -- COMMAND` will,
// and says what it is told, on its output and in a report file (which
// outlives a closed terminal); it exits with COMMAND's status. Before it
// starts COMMAND it takes on what a real velmora may hold and must not pass
// on: a descriptor without O_CLOEXEC, an ignored and a blocked signal.
//
// Usage: command_child_probe --report FILE [--env NAME=VALUE]... -- COMMAND [ARG]...

#include "platform/command_child.h"
#include "platform/signal_notifier.h"
#include "tests/support/proc_status.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace {

using velmora::test::ProcStatusField;

int reportFd = -1;

void Say(const std::string& text)
{
    const std::string line = "probe: " + text + "\n";
    // The report first: after a hang-up the terminal takes nothing.
    [[maybe_unused]] ssize_t n = ::write(reportFd, line.data(), line.size());
    n = ::write(STDOUT_FILENO, line.data(), line.size());
}

void HoldWhatMustNotLeak()
{
    [[maybe_unused]] const int devNull = ::open("/dev/null", O_RDONLY);
    int fds[2];
    [[maybe_unused]] const int piped = ::pipe(fds);
    ::signal(SIGUSR2, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGWINCH);
    ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string reportPath;
    velmora::CommandChild::Environment extra;
    std::vector<std::string> command;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            command.assign(argv + i + 1, argv + argc);
            break;
        }
        if (arg == "--report" && i + 1 < argc)
            reportPath = argv[++i];
        else if (arg == "--env" && i + 1 < argc) {
            const std::string variable = argv[++i];
            const std::size_t eq = variable.find('=');
            extra.emplace_back(variable.substr(0, eq), variable.substr(eq + 1));
        }
    }
    reportFd = ::open(reportPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (reportFd < 0) {
        std::perror("command_child_probe: --report");
        return 2;
    }
    Say("pid " + std::to_string(::getpid()) + " pgid " + std::to_string(::getpgrp()));
    Say("signals at start ignored " + ProcStatusField("SigIgn") + " blocked "
        + ProcStatusField("SigBlk"));

    const velmora::CommandLookup found = velmora::CommandChild::Find(command);
    if (!found.command.ok()) {
        std::fprintf(stderr, "velmora: %s\n", found.command.message().c_str());
        Say("not started; exiting with " + std::to_string(found.status));
        return found.status;
    }

    HoldWhatMustNotLeak();
    QCoreApplication app(argc, argv);
    velmora::Expected<std::unique_ptr<velmora::SignalNotifier>> notifier
        = velmora::SignalNotifier::Make({SIGINT, SIGQUIT, SIGHUP, SIGTERM});
    if (!notifier.ok()) {
        Say(notifier.message());
        return 2;
    }
    velmora::CommandChild child(*notifier.value());
    QObject::connect(&child, &velmora::CommandChild::endAsked,
        [](const velmora::SignalArrival& arrival, bool forwarded) {
            Say(std::string("end asked by SIG") + sigabbrev_np(arrival.signo) + " from "
                + (arrival.sentByProcess ? "pid " + std::to_string(arrival.sender) : "the kernel")
                + ", " + (forwarded ? "forwarded" : "not forwarded"));
        });
    QObject::connect(
        &child, &velmora::CommandChild::ended, [](const velmora::CommandEnding& ending) {
            Say("ended with status " + std::to_string(ending.status) + " signal "
                + std::to_string(ending.signal) + " core " + (ending.coreDumped ? "yes" : "no"));
            QCoreApplication::exit(ending.status);
        });

    if (const velmora::Result started = child.start(found.command.value(), extra); !started.ok) {
        std::fprintf(stderr, "velmora: %s\n", started.message.c_str());
        const bool unrunnable = child.state() == velmora::CommandChild::State::Ended;
        const int status = unrunnable ? child.ending().status : 2;
        Say("not started; exiting with " + std::to_string(status));
        return status;
    }
    Say("started pid " + std::to_string(child.pid()));
    const int status = QCoreApplication::exec();
    Say("exiting with " + std::to_string(status));
    return status;
}
