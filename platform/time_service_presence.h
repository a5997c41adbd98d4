#pragma once
// Whether systemd's time service is on a bus: its name owned now, or
// activatable, so that the bus starts it on the first call. Only the bus
// itself is asked (NameHasOwner, ListActivatableNames), which answers at
// once and starts nothing; the service is never called, so a service that
// is slow to start or never answers costs nothing here. What follows from
// the answer is the caller's business.

#include <QDBusConnection>

#include <chrono>

namespace velmora {

enum class TimeServicePresence {
    OnBus,  // owned or activatable: the clock is set through it
    Absent,  // no bus, or a bus without it
    Unknown,  // the bus did not answer in time
};

// Asks `bus`, waiting at most `limit` for each of its two answers.
TimeServicePresence FindTimeService(const QDBusConnection& bus, std::chrono::milliseconds limit);

}  // namespace velmora
