// Asks, as start-up does, whether the time service is on the system bus
// (DBUS_SYSTEM_BUS_ADDRESS points a test's private bus here), and prints
// the answer: on-bus, absent or unknown. Like the program at that moment,
// it has started no thread. Usage: presence_probe LIMIT_MS

#include "platform/privilege.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const std::chrono::milliseconds limit(argc > 1 ? std::atoi(argv[1]) : 500);
    switch (velmora::TimeServiceOnSystemBus(limit)) {
    case velmora::TimeServicePresence::OnBus:
        std::puts("on-bus");
        break;
    case velmora::TimeServicePresence::Absent:
        std::puts("absent");
        break;
    case velmora::TimeServicePresence::Unknown:
        std::puts("unknown");
        break;
    }
    return 0;
}
