#pragma once
// A second lock beside the run lock, velmora.errand.lock, held for the
// length of one errand by the copies that share one time slip: a command
// from a terminal that holds the run lock, and the velmoras started inside
// its COMMAND that move the clock further. Their errands on the one record
// must not overlap. The kernel's flock() holds it, so it ends with the
// process however that ends. It does not wait: the caller tries again.

#include "platform/shared_state_dir.h"

#include <string>

namespace velmora {

class ErrandLock {
public:
    static constexpr const char* kFileName = "velmora.errand.lock";

    // The lock in the state directory dir, which must exist; nothing is
    // taken until tryTake().
    explicit ErrandLock(SharedStateDir dir);
    ErrandLock(const ErrandLock&) = delete;
    ErrandLock& operator=(const ErrandLock&) = delete;
    ~ErrandLock();

    // Takes the lock if it is free; whether this object holds it now.
    // Where it cannot be had at all, problem() says why.
    bool tryTake();
    void release();
    bool held() const { return fd_ >= 0 && held_; }
    const std::string& problem() const { return problem_; }

private:
    SharedStateDir dir_;
    int fd_ = -1;
    bool held_ = false;
    std::string problem_;
};

}  // namespace velmora
