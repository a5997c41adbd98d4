#pragma once
// The run lock: one copy of Velmora at a time holds velmora.lock in the
// state directory, and only that copy may move the clock or act on a
// record of the way back. The kernel's flock() holds it, so it ends with
// the process however the process ends and is never stale; hold() is asked
// again before every time slip, so a copy that started second can take it
// once the first has gone. It does not decide what a copy without it does.

#include <filesystem>
#include <string>

namespace velmora {

class RunLock {
public:
    static constexpr const char* kFileName = "velmora.lock";

    enum class State {
        Held,         // this copy holds it
        Busy,         // another copy holds it
        Unavailable,  // it cannot be taken here: problem() says why
    };

    // The lock in dir; nothing is taken until hold(). An empty dir has none.
    explicit RunLock(std::filesystem::path dir);
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    ~RunLock();

    // Takes the lock if it is free and keeps it for as long as this object
    // lives; while it is held, checks that it is still the lock file the
    // directory holds (one removed and made again is no lock at all).
    State hold();

    // As the last hold() found it.
    State state() const { return state_; }
    const std::string& problem() const { return problem_; }
    std::filesystem::path file() const { return dir_ / kFileName; }

private:
    State fail(State state, std::string problem);
    bool stillTheLockFile(int dirFd) const;
    void release();

    std::filesystem::path dir_;
    int fd_ = -1;
    State state_ = State::Unavailable;
    std::string problem_;
};

}  // namespace velmora
