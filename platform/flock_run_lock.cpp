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

FlockRunLock::FlockRunLock(std::filesystem::path dir)
    : dir_(std::move(dir))
{
    problem_ = "the run lock has not been asked for";
}

FlockRunLock::~FlockRunLock()
{
    // Before the lock goes: a copy that takes it next describes itself anew.
    if (state_ == State::Held && self_)
        RemoveHolder(dir_, *self_);
    release();
}

std::optional<LockHolder> FlockRunLock::holder() const
{
    return ReadLiveHolder(dir_);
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
    if (dir_.empty())
        return fail(State::Unavailable, "there is no state directory to hold the run lock");
    const StateDirectory dir = StateDirectory::Open(dir_, StateDirectory::Create::Yes);
    if (!dir.isOpen())
        return fail(State::Unavailable, dir.problem());
    if (fd_ >= 0 && stillTheLockFile(dir.fd()))
        return state_ = State::Held;
    release();

    int fd = ::openat(dir.fd(), kFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int created = errno;
    // A directory that cannot be written may still hold the lock file: a
    // lock needs no write.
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
        WriteHolder(dir_, *self_);
    return state_ = State::Held;
}

}  // namespace velmora
