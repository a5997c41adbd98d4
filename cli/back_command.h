#pragma once
// `velmora back [--yes] [--take-over] [--no-ask] [--after-login]`: back to
// the real time from the record, whoever made the slip. In the boot of the
// slip the real time is exact; after a restart the record is reckoned as
// the window's start-up question reckons it, and the same words ask on the
// terminal (or --yes answers). While another copy holds the slip it names
// it and waits for nothing, unless asked to take over. At login
// (--after-login) it is silent without a record, switches the sync back on
// after a restart where the record says it was on, and leaves the question
// to the window.

#include "platform/time_service_presence.h"

#include <string>

namespace velmora {

struct BackOrder {
    bool yes = false;
    bool takeOver = false;
    bool noAsk = false;
    bool afterLogin = false;
    std::string commandLine;
    TimeServicePresence presence = TimeServicePresence::Unknown;  // as main() found it
};

// Runs on this thread's QCoreApplication; the exit status. With
// --after-login and a record to ask about, it does not return: it becomes
// the window.
int RunBack(const BackOrder& order);

}  // namespace velmora
