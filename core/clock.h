#pragma once
// The computer's clock as the time slip sees it: read it as an instant,
// read the time since boot that nobody can set, and move the clock by an
// amount worked out at the last moment or to an instant. Moving may need
// the user's authorization and automatic time synchronisation switched off
// first; each is a step of its own, so that the caller can put on record what
// it is about to change before it changes it. The calls answer through
// callbacks and never hold the caller's thread.

#include "core/date_fields.h"
#include "core/local_time.h"
#include "core/result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace velmora {

class Clock {
public:
    // A failure's message is one short line, so that it fits the status line
    // below the line that says what did not happen.
    static constexpr std::size_t kMessageLength = 70;

    // Every call below that may wait for the system answers through `done`,
    // exactly once: at once, before the call returns, or later on this
    // thread's event loop. None of them blocks while it waits.
    using Done = std::function<void(const Result&)>;
    using SyncDone = std::function<void(const Result&, bool syncOn)>;

    virtual ~Clock() = default;

    // The system clock (CLOCK_REALTIME) as an instant, to the microsecond;
    // read afresh on every call.
    virtual UtcMicros readUtc() = 0;

    // Nanoseconds since the boot, suspended time included (CLOCK_BOOTTIME).
    // Nobody can set it, so it measures the real time that passes while
    // the clock is away from it, or is moved by anyone else.
    virtual std::int64_t bootTimeNs() const = 0;

    // The local date and time, with its fraction: readUtc() in the system
    // time zone as it is now.
    DateValue readPresent() { return LocalFromUtc(readUtc()); }

    // Whether the clock can be set to this local date value at all.
    virtual bool canTake(DateValue local) const = 0;

    // Obtains permission to set the clock. This may ask the user for a
    // password and take as long as the user does; it changes nothing.
    virtual void authorize(Done done) = 0;

    // Withdraws the question an authorization has put to the user (the
    // password prompt goes away) when its answer is no longer wanted; the
    // call then answers no, or not at all. A move already asked for cannot
    // be withdrawn.
    virtual void cancelAsking() { }

    // Whether automatic time synchronisation is on.
    virtual void readSync(SyncDone done) = 0;

    // Switches automatic time synchronisation on or off.
    virtual void switchSync(bool on, Done done) = 0;

    // Moves the clock by amountUs() microseconds. The amount is worked out
    // at the last moment, just before the clock is asked to move, and is
    // added to whatever the clock reads when the move takes effect (after
    // any authorization the system still asks for), so that no time is
    // lost between working it out and moving. A caller that wants the
    // clock at some instant T passes "T minus the clock's reading", both
    // read in amountUs(). The amount is refused when it would take the
    // clock out of the settable range.
    using Amount = std::function<std::int64_t()>;
    virtual void stepBy(Amount amountUs, Done done) = 0;

    // Sets the clock to read `instant` at the moment the move takes effect,
    // however long any authorization the system still asks for took: the
    // one move whose landing no amount worked out beforehand can hit. The
    // later it lands, the nearer the real time the line it leaves the clock
    // on. Refused when the instant is out of the settable range.
    virtual void stepTo(UtcMicros instant, Done done) = 0;

    // Who carries out a move once it has been asked for, named so that a
    // later run can tell whether that carrier still runs, and so whether a
    // move asked for now could still land after this process has gone (a
    // move that waits for a password in the time service does). Empty: a
    // move is over when stepBy answers and cannot outlive this process.
    using CarrierDone = std::function<void(const std::string& carrier)>;
    virtual void findCarrier(CarrierDone done) { done({}); }
    // Whether the carrier so named still runs: a move it took may still land.
    virtual bool carrierRuns(const std::string& carrier) const { return !carrier.empty(); }

    // Switches the sync on again if it was on.
    void restoreSync(bool syncWasOn, Done done)
    {
        if (!syncWasOn)
            return done(Result::success());
        switchSync(true, std::move(done));
    }
};

}  // namespace velmora
