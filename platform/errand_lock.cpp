/*
 * Holds an exclusive flock() on a file in the state directory and never waits for it. The first
 * tryTake() opens the file; while another holder has the lock the descriptor stays open, so later
 * attempts only call flock() again. release() closes the descriptor, which drops the lock, and the
 * file itself stays on disk.
 */
#include "platform/errand_lock.h"

#include "platform/state_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace velmora {

ErrandLock::ErrandLock(SharedStateDir dir)
    : dir_(std::move(dir))
{
}

ErrandLock::~ErrandLock()
{
    release();
}

bool ErrandLock::tryTake()
{
    if (held())
        return true;
    if (fd_ < 0) {
        const std::shared_ptr<const StateDirectory> opened = dir_.get(StateDirectory::Create::No);
        const StateDirectory& dir = *opened;
        if (!dir.isOpen()) {
            problem_ = dir.problem();
            return false;
        }
        // A lock needs no write.
        fd_ = ::openat(dir.fd(), kFileName, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            problem_
                = "cannot open " + (dir_.path() / kFileName).string() + ": " + std::strerror(errno);
            return false;
        }
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means another open of the file has the lock: the answer is a plain false,
        // with no new problem.
        if (errno != EWOULDBLOCK)
            problem_
                = "cannot lock " + (dir_.path() / kFileName).string() + ": " + std::strerror(errno);
        return false;
    }
    held_ = true;
    problem_.clear();
    return true;
}

void ErrandLock::release()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    held_ = false;
}

}  // namespace velmora
