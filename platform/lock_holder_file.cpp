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

Result WriteHolder(const std::filesystem::path& dir, const LockHolder& holder)
{
    const StateDirectory opened = StateDirectory::Open(dir, StateDirectory::Create::No);
    if (!opened.isOpen())
        return Result::failure(opened.problem());
    // Written beside and renamed over, so that a reader never sees half of it.
    const std::string temp = std::string(kHolderFileName) + ".new";
    const int fd = ::openat(
        opened.fd(), temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return Result::failure(
            "cannot create " + (dir / temp).string() + ": " + std::strerror(errno));
    const std::string text = FormatHolder(holder);
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written || ::renameat(opened.fd(), temp.c_str(), opened.fd(), kHolderFileName) != 0) {
        ::unlinkat(opened.fd(), temp.c_str(), 0);
        return Result::failure("cannot write " + (dir / kHolderFileName).string());
    }
    return Result::success();
}

bool HolderLives(const LockHolder& holder)
{
    const std::uint64_t start = ProcessStartTime(static_cast<pid_t>(holder.pid));
    return start != 0 && start == holder.startTime;
}

std::optional<LockHolder> ReadLiveHolder(const std::filesystem::path& dir)
{
    if (dir.empty())
        return std::nullopt;
    const OwnFile file = ReadOwnFile(dir / kHolderFileName, kMaxBytes);
    if (file.status != OwnFile::Status::Read)
        return std::nullopt;
    const Expected<LockHolder> parsed = ParseHolder(file.text);
    if (!parsed.ok() || !HolderLives(parsed.value()))
        return std::nullopt;
    return parsed.value();
}

void RemoveHolder(const std::filesystem::path& dir, const LockHolder& holder)
{
    const StateDirectory opened = StateDirectory::Open(dir, StateDirectory::Create::No);
    const OwnFile file = opened.read(kHolderFileName, kMaxBytes);
    if (file.status != OwnFile::Status::Read)
        return;
    const Expected<LockHolder> parsed = ParseHolder(file.text);
    if (parsed.ok() && parsed.value().pid == holder.pid
        && parsed.value().startTime == holder.startTime)
        ::unlinkat(opened.fd(), kHolderFileName, 0);
}

}  // namespace velmora
