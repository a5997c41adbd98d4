#pragma once
// How much privilege this process carries. A copy started with raised
// privileges (set-user-id, or a file capability) is refused before the
// window toolkit reads its environment. A process that holds CAP_SYS_TIME
// gives it up for good once it knows the time service answers, since the
// service then sets the clock; it keeps it only where clock_settime is the
// way. Nothing here sets or reads the clock.

#include "core/clock.h"

namespace velmora {

// The text a copy with raised privileges prints before it ends.
extern const char* const kRaisedPrivilegesText;

// Whether the kernel started this process in secure mode (AT_SECURE): it
// gained rights from its file, through set-user-id, set-group-id or a file
// capability.
bool StartedWithRaisedPrivileges();

// Whether the time service answers on the system bus. Asked in a child
// process, so that this one starts no thread before it has dropped what it
// does not need: capabilities belong to each thread, and only threads
// started afterwards inherit the smaller set.
bool TimeServiceAnswers();

// Removes CAP_SYS_TIME from this thread's effective, permitted, inheritable
// and ambient sets and, where the process may, from its bounding set, so
// that no program it starts can have it either. Done, or why not.
Result DropClockRight();

}  // namespace velmora
