#pragma once
// The run lock held as velmora.lock in the state directory. The kernel's
// flock() holds it, so it ends with the process however the process ends
// and is never stale; hold() is asked again before every time slip, so a
// copy that started second can take it once the first has gone. The lock
// file is opened relative to the state directory's one opening, and hold()
// refuses while the directory's path no longer leads to it. It does not
// decide what a copy without it does.

#include "core/recovery/run_lock.h"
#include "platform/shared_state_dir.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velmora {

class FlockRunLock : public RunLock {
public:
    static constexpr const char* kFileName = "velmora.lock";

    // The lock in the state directory; nothing is taken until hold().
    explicit FlockRunLock(SharedStateDir dir);
    // The same in dir, opened on first need. An empty dir has none.
    explicit FlockRunLock(std::filesystem::path dir);
    FlockRunLock(const FlockRunLock&) = delete;
    FlockRunLock& operator=(const FlockRunLock&) = delete;
    ~FlockRunLock() override;

    // Takes the lock if it is free and keeps it for as long as this object
    // lives; while it is held, checks that it is still the lock file the
    // directory holds (one removed and made again is no lock at all).
    State hold() override;

    State state() const override { return state_; }
    const std::string& problem() const override { return problem_; }
    std::filesystem::path file() const { return dir_.path() / kFileName; }

    // How this copy describes itself to the others while it holds the
    // lock (platform/lock_holder_file.h); none by default. Set it before
    // the first hold().
    void describeSelf(LockHolder self) { self_ = std::move(self); }
    // The holder's description while its process lives.
    std::optional<LockHolder> holder() const override;

private:
    State fail(State state, std::string problem);
    bool stillTheLockFile(int dirFd) const;
    void release();

    SharedStateDir dir_;
    int fd_ = -1;
    State state_ = State::Unavailable;
    std::string problem_;
    std::optional<LockHolder> self_;
};

}  // namespace velmora
