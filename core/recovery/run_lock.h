#pragma once
// The run lock as the logic sees it: one copy of Velmora at a time holds
// it, and only that copy may move the clock or act on a record of the way
// back. This is the interface only; platform/'s FlockRunLock holds it with
// the kernel. It does not decide what a copy without it does.

#include "core/recovery/lock_holder.h"
#include "core/result.h"

#include <optional>
#include <string>

namespace velmora {

class RunLock {
public:
    enum class State {
        Held,  // this copy holds it
        Busy,  // another copy holds it
        Unavailable,  // it cannot be taken here: problem() says why
    };

    virtual ~RunLock() = default;

    // Takes the lock if it is free and keeps it; asked again before every
    // time slip, so that a copy that started second can take it once the
    // first has gone.
    virtual State hold() = 0;

    // As the last hold() found it.
    virtual State state() const = 0;
    virtual const std::string& problem() const = 0;

    // Busy: the copy that holds the lock, as it described itself, while
    // that very process lives; nothing when it has not said or is gone.
    virtual std::optional<LockHolder> holder() const { return std::nullopt; }
};

// Takes the lock if it is free: succeeds when this copy holds it and may
// move the clock, otherwise says why not, as one line for the status,
// naming the holder where it has described itself.
Result Claim(RunLock& lock);

}  // namespace velmora
