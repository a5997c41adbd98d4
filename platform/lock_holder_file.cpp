/*
 * Keeps one process's description as a file in the state directory. ThisProcessAs fills in the pid
 * and start time that later identify it; WriteHolder stores it as text, and reading parses that
 * text and checks the pair against the running system. FlockRunLock writes and removes it while
 * holding the lock, which keeps two copies from sharing the one temporary name.
 */
#include "platform/lock_holder_file.h"

#include "platform/process_start_time.h"
#include "platform/state_dir.h"
#include "platform/system_now.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmora {

namespace {

constexpr std::size_t kMaxBytes = 4096;

}  // namespace

LockHolder ThisProcessAs(LockHolder::Kind kind, std::string commandLine)
{
    LockHolder self;
    self.kind = kind;
    self.pid = ::getpid();
    self.startTime = ProcessStartTime();
    self.sinceUtc = ReadUtcNow();
    self.commandLine = std::move(commandLine);
    return self;
}

Result WriteHolder(const StateDirectory& dir, const LockHolder& holder)
{
    if (!dir.isOpen())
        return Result::failure(dir.problem());
    // Written beside and renamed over, so that a reader never sees half of it.
    const std::string temp = std::string(kHolderFileName) + ".new";
    // O_TRUNC clears what an interrupted write left under this name, and O_NOFOLLOW makes a
    // symbolic link there an error.
    const int fd = ::openat(
        dir.fd(), temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return Result::failure(
            "cannot create " + (dir.path() / temp).string() + ": " + std::strerror(errno));
    const std::string text = FormatHolder(holder);
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    // A short write counts as failure too: the temporary file goes and any earlier description
    // stays.
    if (!written || ::renameat(dir.fd(), temp.c_str(), dir.fd(), kHolderFileName) != 0) {
        ::unlinkat(dir.fd(), temp.c_str(), 0);
        return Result::failure("cannot write " + (dir.path() / kHolderFileName).string());
    }
    return Result::success();
}

bool HolderLives(const LockHolder& holder)
{
    // ProcessStartTime gives 0 for a process that is gone or a zombie, so 0 must not match even a
    // recorded 0. A reused pid fails as well: recorded start 5000, now 9000, gives false.
    const std::uint64_t start = ProcessStartTime(static_cast<pid_t>(holder.pid));
    return start != 0 && start == holder.startTime;
}

std::optional<LockHolder> ReadLiveHolder(const StateDirectory& dir)
{
    if (!dir.isOpen())
        return std::nullopt;
    const OwnFile file = dir.read(kHolderFileName, kMaxBytes);
    if (file.status != OwnFile::Status::Read)
        return std::nullopt;
    const Expected<LockHolder> parsed = ParseHolder(file.text);
    if (!parsed.ok() || !HolderLives(parsed.value()))
        return std::nullopt;
    return parsed.value();
}

void RemoveHolder(const StateDirectory& dir, const LockHolder& holder)
{
    // Read before unlinking, as the name may by now hold another process's description; pid and
    // start time must both match.
    const OwnFile file = dir.read(kHolderFileName, kMaxBytes);
    if (file.status != OwnFile::Status::Read)
        return;
    const Expected<LockHolder> parsed = ParseHolder(file.text);
    if (parsed.ok() && parsed.value().pid == holder.pid
        && parsed.value().startTime == holder.startTime)
        ::unlinkat(dir.fd(), kHolderFileName, 0);
}

}  // namespace velmora
