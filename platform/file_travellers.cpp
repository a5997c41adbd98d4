/*
 * Publishes a marker file in a shared directory saying that this process holds a time slip, and
 * looks there for the markers of others. announce() writes and locks a fresh file under a random
 * name, moves it to the user's plain name where it can, and only then calls other(), withdrawing
 * if that finds a marker. other() takes the first name that passes trusted(), which checks the
 * file, its text, the boot, the clock and, for some owners, the lock. fd_ stays open as long as
 * the marker stands, since it carries the lock, and file operations go through dirFd_, which is -1
 * when the directory was refused.
 */
#include "platform/file_travellers.h"

#include "core/recovery/traveller_marker.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace velmora {

namespace {

std::string Failure(const std::string& what, const std::filesystem::path& path, int error)
{
    return what + " " + path.string() + ": " + std::strerror(error);
}

// Sixteen random letters: a name nobody can plant a file under in advance.
std::string RandomLetters()
{
    unsigned char bytes[8] = {};
    // A short or failed read gives an empty string, which placeFresh() treats as a failure.
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        return {};
    std::string letters;
    for (unsigned char byte : bytes) {
        // Each half of a byte becomes a letter from a to p: 0x3f gives 'd' (3) and then 'p' (15).
        letters += static_cast<char>('a' + (byte >> 4));
        letters += static_cast<char>('a' + (byte & 0xf));
    }
    return letters;
}

// The user id a marker's name gives: the prefix, the digits, and
// optionally a dot and lower-case letters.
std::optional<uid_t> UidNamed(const std::string& name)
{
    const std::string prefix = FileTravellers::kPrefix;
    if (name.rfind(prefix, 0) != 0)
        return std::nullopt;
    const std::string rest = name.substr(prefix.size());
    const std::size_t dot = rest.find('.');
    const std::string digits = rest.substr(0, dot);
    // Each user id has one spelling only: after the prefix, "1000" and "1000.abcd" both give 1000,
    // while "01000" is refused. Without a dot, substr(0, npos) has taken the whole rest as digits.
    if (digits.empty() || digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')
        || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    if (dot != std::string::npos) {
        const std::string letters = rest.substr(dot + 1);
        if (letters.empty() || !std::all_of(letters.begin(), letters.end(), [](char c) {
                return c >= 'a' && c <= 'z';
            }))
            return std::nullopt;
    }
    // At most ten digits got here, so stoull() cannot overflow; 9999999999 still parses and is
    // refused below for exceeding 32 bits.
    const unsigned long long uid = std::stoull(digits);
    if (uid > 0xffffffffULL)
        return std::nullopt;
    return static_cast<uid_t>(uid);
}

// write() may take only part of the text, so each round goes on from `done`; a call interrupted by
// a signal is repeated.
Result WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Result::failure(std::strerror(errno));
        done += static_cast<std::size_t>(n);
    }
    return Result::success();
}

// The real and effective user ids of a live process, from /proc/PID/status.
std::optional<std::pair<uid_t, uid_t>> ProcessUids(long pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The line lists the real id first and the effective one second. For a process that is
        // gone the file does not open, the loop never runs and the answer is empty.
        if (line.rfind("Uid:", 0) != 0)
            continue;
        std::istringstream fields(line.substr(4));
        unsigned long real = 0;
        unsigned long effective = 0;
        if (fields >> real >> effective)
            return std::make_pair(static_cast<uid_t>(real), static_cast<uid_t>(effective));
    }
    return std::nullopt;
}

}  // namespace

FileTravellers::FileTravellers(
    const std::filesystem::path& dir, const BootInfo& boot, ReadClock readClock)
    : dir_(dir)
    , boot_(boot)
    , readClock_(std::move(readClock))
{
    dirFd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) {
        problem_ = Failure("cannot open", dir, errno);
        return;
    }
    // Anyone may write there, so only a sticky directory keeps each
    // marker its owner's to change.
    struct stat info { };
    // Examined through the open descriptor, so that the directory judged is the one used from here
    // on. Mode 01777 passes when root owns it; 0777 has write bits for others but no sticky bit
    // and is refused.
    if (::fstat(dirFd_, &info) != 0)
        problem_ = Failure("cannot examine", dir, errno);
    else if (info.st_uid != 0 && info.st_uid != ::geteuid())
        problem_ = dir.string() + " belongs to another user";
    else if ((info.st_mode & 022) != 0 && (info.st_mode & S_ISVTX) == 0)
        problem_ = dir.string() + " lets other users remove what is not theirs";
    if (!problem_.empty()) {
        ::close(dirFd_);
        dirFd_ = -1;
    }
}

// Closing lets go of the lock but leaves the marker on disk; withdraw() is what removes it.
FileTravellers::~FileTravellers()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (dirFd_ >= 0)
        ::close(dirFd_);
}

std::optional<TravellerMarker> FileTravellers::other() const
{
    if (dirFd_ < 0)
        return std::nullopt;
    // closedir() closes the descriptor it was given, so it gets a copy and dirFd_ survives. The
    // copy shares its read position with dirFd_, hence the rewinddir(): a second listing would
    // otherwise start where the last one ended.
    const int listing = ::dup(dirFd_);
    DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!entries) {
        if (listing >= 0)
            ::close(listing);
        return std::nullopt;
    }
    ::rewinddir(entries);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(entries)) {
        if (UidNamed(entry->d_name))
            names.emplace_back(entry->d_name);
    }
    ::closedir(entries);
    // Sorted, so that which marker is reported does not depend on the directory's own order.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        Expected<TravellerMarker> traveller = trusted(name);
        if (traveller.ok())
            return traveller.value();
    }
    return std::nullopt;
}

Expected<TravellerMarker> FileTravellers::trusted(const std::string& name) const
{
    auto refused = [&name](const std::string& why) {
        return Expected<TravellerMarker>::failure(name + " " + why);
    };
    if (dirFd_ < 0)
        return Expected<TravellerMarker>::failure(problem_);
    const std::optional<uid_t> uid = UidNamed(name);
    if (!uid)
        return refused("is not a traveller's marker");

    // O_NONBLOCK keeps a FIFO under a marker's name from blocking the open until a writer comes;
    // the file type is checked afterwards.
    const int fd
        = ::openat(dirFd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ELOOP)
        return refused("is a symbolic link");
    if (fd < 0)
        return refused(std::string("cannot be opened: ") + std::strerror(errno));
    struct stat info { };
    // One byte more than is allowed: a file that is too long fills it, and got > kMaxBytes then
    // shows it without reading the rest.
    std::string text(kMaxBytes + 1, '\0');
    ssize_t got = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        got = ::read(fd, text.data(), text.size());
    ::close(fd);
    // When fstat() failed, info is still all zero, so its mode is no regular file's and the
    // refusal happens here too.
    if (!S_ISREG(info.st_mode))
        return refused("is not a plain file");
    // Anyone may create a file under any name in a shared directory, so the name counts only when
    // the file's owner bears it out.
    if (info.st_uid != *uid)
        return refused("belongs to user " + std::to_string(info.st_uid) + ", not to the user "
            + std::to_string(*uid) + " its name gives");
    // 0644 passes; 0664 leaves the group's write bit (020) and is refused.
    if ((info.st_mode & 022) != 0)
        return refused("can be changed by other users");
    if (got < 0 || static_cast<std::size_t>(got) > kMaxBytes)
        return refused("cannot be read whole");
    text.resize(static_cast<std::size_t>(got));

    const Expected<TravellerMarker> marker = ParseTravellerMarker(text);
    if (!marker.ok())
        return refused("is damaged: " + marker.message());
    const TravellerMarker& traveller = marker.value();
    if (traveller.uid != *uid)
        return refused("speaks for another user");
    if (traveller.bootId != boot_.bootId())
        return refused("is of another boot");
    // Without this, the search at the end of announce() would find the marker just placed.
    if (traveller.uid == ::geteuid() && traveller.pid == ::getpid())
        return refused("is this process's own");
    if (!ClaimFitsClock(traveller, readClock_(), boot_.bootTimeNs()))
        return refused("claims a slip that the clock does not show");
    // A marker of this user's or of root's counts without a look at its lock, so one left by a
    // process that has ended still counts while the boot and clock checks hold.
    if (*uid == ::geteuid() || *uid == 0)
        return traveller;
    if (!LockedByLiveOwner(info.st_dev, info.st_ino, *uid))
        return refused("is held by no live process of its owner's");
    return traveller;
}

// Looks the file up by device and inode in the kernel's list of locks, and accepts a lock only
// from a running process whose real and effective user are both `owner`. Markers are readable by
// all, so another user's process can lock one too, and that must not count.
bool FileTravellers::LockedByLiveOwner(dev_t device, ino_t inode, uid_t owner)
{
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's
        // line has "->" after the number and holds nothing.
        std::istringstream fields(line);
        std::string number, kind, mode, access, file;
        long pid = 0;
        if (!(fields >> number >> kind >> mode >> access >> pid >> file) || kind != "FLOCK")
            continue;
        unsigned int major = 0;
        unsigned int minor = 0;
        unsigned long long node = 0;
        // Device numbers are hexadecimal and the inode decimal: "08:01:5678" is major 8, minor 1,
        // inode 5678.
        if (std::sscanf(file.c_str(), "%x:%x:%llu", &major, &minor, &node) != 3)
            continue;
        if (major != ::major(device) || minor != ::minor(device) || node != inode)
            continue;
        const auto uids = ProcessUids(pid);
        if (uids && uids->first == owner && uids->second == owner)
            return true;
    }
    return false;
}

// On success the file is locked, whole and readable by all, and the caller owns `fd` and the name.
// On failure `fd` is -1 and the file, if one was made, has been unlinked.
Expected<std::string> FileTravellers::placeFresh(const std::string& text, int& fd) const
{
    const std::string plain = kPrefix + std::to_string(::geteuid());
    std::string name;
    fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        const std::string letters = RandomLetters();
        if (letters.empty())
            return Expected<std::string>::failure("no random name can be had");
        name = plain + "." + letters;
        // Closed to everyone until it is locked: nobody else can open it
        // first and lock it away from this process.
        fd = ::openat(
            dirFd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only a name already taken is worth another try with new letters, up to eight in all.
        if (fd < 0 && errno != EEXIST)
            return Expected<std::string>::failure(Failure("cannot create", dir_ / name, errno));
    }
    if (fd < 0)
        return Expected<std::string>::failure("no fresh name is free in " + dir_.string());
    auto undo = [&](std::string problem) {
        ::unlinkat(dirFd_, name.c_str(), 0);
        ::close(fd);
        fd = -1;
        return Expected<std::string>::failure(std::move(problem));
    };
    // Lock, text, then mode: by the time 0644 lets other users read the marker, it is already
    // locked and complete.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return undo(Failure("cannot lock", dir_ / name, errno));
    if (Result wrote = WriteAll(fd, text); !wrote.ok)
        return undo("cannot write " + (dir_ / name).string() + ": " + wrote.message);
    if (::fchmod(fd, 0644) != 0)
        return undo(Failure("cannot open to all", dir_ / name, errno));
    return name;
}

// Returns the name the marker ends up with: the plain one, or `temp` where that cannot be had,
// which UidNamed() accepts as well. It fails only when a live process of this user holds the plain
// name's file, and leaves `temp` for the caller to unlink.
Expected<std::string> FileTravellers::takeName(const std::string& temp) const
{
    const std::string plain = kPrefix + std::to_string(::geteuid());
    // RENAME_NOREPLACE makes the test for a free name and the move one step, so a marker that
    // appears in between is not overwritten.
    if (::renameat2(dirFd_, temp.c_str(), dirFd_, plain.c_str(), RENAME_NOREPLACE) == 0)
        return plain;
    if (errno != EEXIST)
        return temp;
    const int existing
        = ::openat(dirFd_, plain.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (existing < 0)
        return temp;  // a link, say: planted, and no marker to anyone
    struct stat info { };
    const bool own
        = ::fstat(existing, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
    // Another user's file under this name is no marker to anyone; the
    // fresh one keeps its own name.
    if (!own) {
        ::close(existing);
        return temp;
    }
    // Of two copies of this user's taking a stale marker's place, only the
    // one that locks it goes on; a lock another user took on it holds
    // nothing back.
    if (::flock(existing, LOCK_EX | LOCK_NB) != 0
        && LockedByLiveOwner(info.st_dev, info.st_ino, ::geteuid())) {
        ::close(existing);
        return Expected<std::string>::failure(
            "another traveller of this user's holds " + (dir_ / plain).string());
    }
    // `existing` is closed only after the rename, so a lock taken on the old marker covers its
    // replacement.
    const bool renamed = ::renameat(dirFd_, temp.c_str(), dirFd_, plain.c_str()) == 0;
    ::close(existing);
    return renamed ? plain : temp;
}

Result FileTravellers::announce(const TravellerMarker& me)
{
    if (dirFd_ < 0)
        return Result::failure("no traveller's marker can be kept: " + problem_);
    TravellerMarker marker = me;
    // trusted() compares these with the file's owner and its own process, so they are set here
    // whatever the caller passed.
    marker.uid = ::geteuid();
    marker.pid = ::getpid();
    int fd = -1;
    const Expected<std::string> fresh = placeFresh(FormatTravellerMarker(marker), fd);
    if (!fresh.ok())
        return Result::failure(fresh.message());

    if (fd_ >= 0) {
        // An update: the new text replaces this process's own marker whole,
        // so that no reader sees half of it.
        if (::renameat(dirFd_, fresh.value().c_str(), dirFd_, name_.c_str()) != 0) {
            // Kept before unlinkat() and close(), which may change errno.
            const int error = errno;
            ::unlinkat(dirFd_, fresh.value().c_str(), 0);
            ::close(fd);
            return Result::failure(Failure("cannot replace", dir_ / name_, error));
        }
        ::close(fd_);
        // A flock() belongs to the open file and not to its name, so the new marker was locked
        // before it took the name, and the old one lost its lock only after being replaced.
        fd_ = fd;
        return Result::success();
    }

    const Expected<std::string> named = takeName(fresh.value());
    if (!named.ok()) {
        ::unlinkat(dirFd_, fresh.value().c_str(), 0);
        ::close(fd);
        return Result::failure(named.message());
    }
    // Both are set before the search below, because withdraw() needs them to take the marker back.
    fd_ = fd;
    name_ = named.value();
    // Of two travellers placing their markers at once, at least one sees
    // the other's now.
    if (const std::optional<TravellerMarker> another = other()) {
        // When two travellers each see the other, both withdraw and both fail. `another` is a
        // copy, so the message can still use it.
        withdraw();
        return Result::failure("user " + std::to_string(another->uid) + "'s process "
            + std::to_string(another->pid) + " (" + another->holder
            + ") holds a time slip on this machine");
    }
    return Result::success();
}

void FileTravellers::withdraw()
{
    if (fd_ < 0)
        return;
    // Another copy of this user's may have renamed its marker over this name in takeName(); device
    // or inode then differ, and only the descriptor is closed.
    struct stat held { };
    struct stat named { };
    // Only the file this process holds goes, whatever now has its name.
    if (::fstat(fd_, &held) == 0
        && ::fstatat(dirFd_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
        ::unlinkat(dirFd_, name_.c_str(), 0);
    ::close(fd_);
    // With fd_ at -1 a second withdraw() does nothing, and the next announce() places a marker
    // anew, search included.
    fd_ = -1;
    name_.clear();
}

}  // namespace velmora
