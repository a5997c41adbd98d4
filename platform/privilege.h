#pragma once
// What start-up does with the capability to set the clock: a process that
// holds CAP_SYS_TIME gives it up for good whenever the time service is on
// the system bus, since the service then sets the clock; it keeps it only
// where clock_settime is the way. Nothing here sets or reads the clock.

#include "core/clock.h"
#include "platform/time_service_presence.h"

#include <chrono>

namespace velmora {

// Whether the time service is on the system bus (platform/
// time_service_presence.h), asked in a child process, so that this one
// starts no thread before it has dropped what it does not need:
// capabilities belong to each thread, and only threads started afterwards
// inherit the smaller set. Only the bus is asked, which answers at once;
// a bus that has not answered within `limit` leaves it Unknown.
TimeServicePresence TimeServiceOnSystemBus(std::chrono::milliseconds limit);

// Removes CAP_SYS_TIME from this thread's effective, permitted, inheritable
// and ambient sets and, where the process may, from its bounding set, so
// that no program it starts can have it either. Done, or why not.
Result DropSetClockCapability();

// What start-up made of CAP_SYS_TIME: where the time service is, as far as
// it was asked, and why the capability could not be given up, if so.
struct SetClockAtStart {
    TimeServicePresence presence = TimeServicePresence::Unknown;
    Result dropped;
};

// The bus itself answers at once; one that has not within this is stuck.
inline constexpr std::chrono::milliseconds kBusAnswersWithin{2000};

// Start-up's decision, before any thread starts: a process that may set the
// clock asks the bus for the time service (waiting at most `limit`) and
// gives the capability up unless the bus says the service is absent; a bus
// that cannot tell costs the capability too, as a program that could set
// the clock unasked is the greater harm. A process without it asks nothing.
SetClockAtStart SettleSetClockAtStart(std::chrono::milliseconds limit = kBusAnswersWithin);

}  // namespace velmora
