#include "platform/flock_run_lock.h"

#include "platform/lock_holder_file.h"
#include "platform/state_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace velmora {

FlockRunLock::FlockRunLock(SharedStateDir dir)
    : dir_(std::move(dir))
{
    problem_ = "the run lock has not been asked for";
}

FlockRunLock::FlockRunLock(std::filesystem::path dir)
    : FlockRunLock(dir.empty()
            ? SharedStateDir::Nowhere("there is no state directory to hold the run lock")
            : SharedStateDir::OnFirstUse(std::move(dir)))
{
}

FlockRunLock::~FlockRunLock()
{
    // Before the lock goes: a copy that takes it next describes itself anew.
    if (state_ == State::Held && self_)
        RemoveHolder(*dir_.get(StateDirectory::Create::No), *self_);
    release();
}

std::optional<LockHolder> FlockRunLock::holder() const
{
    return ReadLiveHolder(*dir_.get(StateDirectory::Create::No));
}

void FlockRunLock::release()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

RunLock::State FlockRunLock::fail(State state, std::string problem)
{
    release();
    state_ = state;
    problem_ = std::move(problem);
    return state_;
}

bool FlockRunLock::stillTheLockFile(int dirFd) const
{
    struct stat held { };
    struct stat named { };
    return ::fstat(fd_, &held) == 0 && ::fstatat(dirFd, kFileName, &named, AT_SYMLINK_NOFOLLOW) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

RunLock::State FlockRunLock::hold()
{
    const std::shared_ptr<const StateDirectory> opened = dir_.get(StateDirectory::Create::Yes);
    const StateDirectory& dir = *opened;
    if (!dir.isOpen())
        return fail(State::Unavailable, dir.problem());
    // A lock in a directory the next start would not find guards nothing;
    // one held is kept, though, so that no copy started meanwhile takes it.
    if (Result inPlace = dir.stillInPlace(); !inPlace.ok) {
        problem_ = std::move(inPlace.message);
        return state_ = State::Unavailable;
    }
    if (fd_ >= 0 && stillTheLockFile(dir.fd()))
        return state_ = State::Held;
    release();

    // A lock needs no write, and a file held open for writing would keep
    // its file system from being made read-only.
    int fd = ::openat(dir.fd(), kFileName, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int created = errno;
    // A directory that cannot be written may still hold the lock file.
    if (fd < 0 && created != ELOOP)
        fd = ::openat(dir.fd(), kFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(
            State::Unavailable, "cannot create " + file().string() + ": " + std::strerror(created));
    fd_ = fd;

    struct stat info { };
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return fail(State::Unavailable, file().string() + " is not a plain file of this user's");
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return fail(State::Busy, "another copy of Velmora holds " + file().string());
        return fail(
            State::Unavailable, "cannot lock " + file().string() + ": " + std::strerror(errno));
    }
    // Locked: but only the file that still has the name is the lock.
    if (!stillTheLockFile(dir.fd()))
        return fail(State::Busy, file().string() + " was replaced while it was being locked");
    problem_.clear();
    // Only now: a copy that finds the lock busy learns who holds it.
    if (self_)
        WriteHolder(dir, *self_);
    return state_ = State::Held;
}

}  // namespace velmora
