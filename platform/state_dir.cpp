/*
 * Opens the state directory by walking down from the root one level at a time, and keeps the last
 * level's descriptor so that file operations work relative to it and not to the path. WalkTo()
 * first goes through the base, where links of this user's or root's are followed, then through the
 * levels below, where none is; MakeOwn() then closes the last level to others. An opening that
 * fails still gives a StateDirectory, with its problem and whether the directory was merely
 * missing. stillInPlace() walks again to see whether the path still leads to the held directory.
 */
#include "platform/state_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace velmora {

namespace {

std::string Failure(const std::string& what, const std::filesystem::path& path, int error)
{
    return what + " " + path.string() + ": " + std::strerror(error);
}

// Closes a file descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd)
        : fd_(fd)
    {
    }
    // Two owners of one descriptor would close it twice, the second time perhaps after its number
    // was given out again.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    // Leaves -1 behind, so the destructor closes nothing and the caller must.
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

Result WriteAll(int fd, const std::string& text, const std::filesystem::path& path)
{
    std::size_t done = 0;
    // write() may take less than it is offered: if 60 of 100 bytes go, the next call offers the 40
    // from offset 60. An empty text writes nothing and succeeds.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Result::failure(Failure("cannot write", path, errno));
        done += static_cast<std::size_t>(n);
    }
    return Result::success();
}

// Why `name` in the directory `parent` could not be opened as a directory.
std::string NotADirectory(
    int parent, const std::string& name, const std::filesystem::path& path, int error)
{
    struct stat info { };
    // Looks at the entry again only to word the message; if it is gone or is a directory by now,
    // the error of the failed open is told instead.
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode))
            return path.string() + " is a symbolic link, not a directory of its own";
        if (!S_ISDIR(info.st_mode))
            return path.string() + " is not a directory";
    }
    return Failure("cannot open", path, error);
}

// The last level: this user's, and closed to everyone else.
Result MakeOwn(int fd, const std::filesystem::path& path)
{
    struct stat info { };
    if (::fstat(fd, &info) != 0)
        return Result::failure(Failure("cannot examine", path, errno));
    // Stricter than Trusted(): a last level that root owns is refused unless this process runs as
    // root.
    if (info.st_uid != ::geteuid())
        return Result::failure(path.string() + " belongs to another user");
    // 077 covers the bits of group and others: 0700 passes as it is, while 0750 leaves 050 and
    // goes on to fchmod().
    if ((info.st_mode & 077) == 0)
        return Result::success();
    // Read permission left by a read-only file system does no harm; write would.
    if (::fchmod(fd, 0700) != 0 && (info.st_mode & 022) != 0)
        return Result::failure(
            path.string() + " can be changed by other users (" + std::strerror(errno) + ")");
    return Result::success();
}

// Whether this process may trust what `uid` owns: its own, or root's.
bool Trusted(uid_t uid)
{
    return uid == ::geteuid() || uid == 0;
}

// A directory on the way that this process may build on.
Result TrustedDirectory(int fd, const std::filesystem::path& path)
{
    struct stat info { };
    // Asks the open descriptor, not the path, so the directory examined is the one used
    // afterwards.
    if (::fstat(fd, &info) != 0)
        return Result::failure(Failure("cannot examine", path, errno));
    if (!Trusted(info.st_uid))
        return Result::failure(path.string() + " belongs to another user");
    return Result::success();
}

// Where a walk to the state directory ended: the last level open, or why
// not (missing when a level is not there and was not to be made).
struct Walk {
    int fd = -1;
    std::string problem;
    bool missing = false;
};

Walk Stopped(std::string problem, bool missing = false)
{
    return {-1, std::move(problem), missing};
}

// One level of the base: opened without following a link, unless the link
// is this user's or root's; made (with the modes the umask leaves) when it
// is missing and `create` says so, but only in a directory of this user's
// or root's.
Walk BaseLevel(int parent, const std::string& name, const std::filesystem::path& reached,
    StateDirectory::Create create)
{
    // An ordinary directory opens here. A link makes this call fail, and the code further down
    // then looks at who owns it.
    int next = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next >= 0)
        return {next, {}, false};
    // Kept because the calls below overwrite errno.
    const int error = errno;
    if (error == ENOENT && create == StateDirectory::Create::No)
        return Stopped(reached.string() + " does not exist", true);
    if (error == ENOENT) {
        if (Result own = TrustedDirectory(parent, reached.parent_path()); !own.ok)
            return Stopped("will not make " + reached.string() + ": " + own.message);
        // EEXIST means that someone else made the entry in the meantime; the open that follows
        // decides whether it is a directory.
        if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
            return Stopped(Failure("cannot create", reached, errno));
        next = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return Stopped(NotADirectory(parent, name, reached, errno));
        return {next, {}, false};
    }
    struct stat link { };
    if (::fstatat(parent, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode))
        return Stopped(NotADirectory(parent, name, reached, error));
    if (!Trusted(link.st_uid))
        return Stopped(reached.string() + " is a symbolic link of another user's");
    // This time without O_NOFOLLOW, as the link's owner has been accepted. A link whose target is
    // not there counts as missing, and the target is not made even with Create::Yes.
    next = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (next < 0 && errno == ENOENT)
        return Stopped(reached.string() + " leads nowhere", true);
    if (next < 0)
        return Stopped(Failure("cannot open", reached, errno));
    return {next, {}, false};
}

// From the root of the file system to the base, then to each level of
// `below` without following any link. The last level is left as it is.
Walk WalkTo(const std::filesystem::path& base, const std::filesystem::path& below,
    StateDirectory::Create create)
{
    Fd fd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return Stopped(Failure("cannot open", "/", errno));
    std::filesystem::path reached = "/";
    for (const std::filesystem::path& part : base.relative_path()) {
        const std::string name = part.string();
        // A trailing slash gives an empty last part: "/home/u/" comes as "home", "u" and "".
        // Neither that nor "." is a further level.
        if (name.empty() || name == ".")
            continue;
        reached /= part;
        Walk level = BaseLevel(fd.get(), name, reached, create);
        if (level.fd < 0)
            return level;
        // Closes the parent only now that its child is open.
        fd.reset(level.fd);
    }
    // The base's owner is checked even when nothing is made; a level above it is checked only when
    // something is made in it.
    if (Result own = TrustedDirectory(fd.get(), base); !own.ok)
        return Stopped(own.message);

    reached = base;
    for (const std::filesystem::path& part : below) {
        const std::string name = part.string();
        if (name.empty() || name == ".")
            continue;
        // Refused wherever it stands, so "a/../b" is turned down although it would stay below the
        // base.
        if (name == "..")
            return Stopped("the state directory " + (base / below).string() + " leads out of "
                + base.string());
        reached /= part;
        // Holds the error of a failed mkdirat(). It counts only if the open then finds nothing, so
        // a level that is already there can still be used where making one is not allowed.
        int made = 0;
        if (create == StateDirectory::Create::Yes) {
            // Nothing is made in a directory that another user could move.
            if (Result own = TrustedDirectory(fd.get(), reached.parent_path()); !own.ok)
                return Stopped(own.message);
            if (::mkdirat(fd.get(), name.c_str(), 0700) != 0 && errno != EEXIST)
                made = errno;
        }
        const int next
            = ::openat(fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && made != 0)
            return Stopped(Failure("cannot create", reached, made));
        if (next < 0 && errno == ENOENT)
            return Stopped(reached.string() + " does not exist", true);
        if (next < 0)
            return Stopped(NotADirectory(fd.get(), name, reached, errno));
        fd.reset(next);
        // Checked with Create::No too, so each level below the base belongs to this user or root.
        if (Result own = TrustedDirectory(fd.get(), reached); !own.ok)
            return Stopped(own.message);
    }
    // The descriptor passes to the caller, who has to close it.
    return {fd.release(), {}, false};
}

}  // namespace

// An absolute XDG_STATE_HOME wins; an unset, empty or relative one is passed over for HOME. With
// HOME=/home/u the base is /home/u and .local/state/velmora lies below it, so a link at .local is
// not followed.
std::optional<StatePlace> FindStatePlace()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/')
        return StatePlace{state, "velmora"};
    const char* home = std::getenv("HOME");
    if (home && *home == '/')
        return StatePlace{home, std::filesystem::path(".local") / "state" / "velmora"};
    return std::nullopt;
}

std::filesystem::path StateDir()
{
    const std::optional<StatePlace> place = FindStatePlace();
    return place ? place->dir() : std::filesystem::path();
}

// Leaves base_ and below_ empty; Open() fills them in afterwards, and stillInPlace() needs them to
// repeat the walk.
StateDirectory::StateDirectory(
    std::filesystem::path path, int fd, std::string problem, bool missing)
    : path_(std::move(path))
    , fd_(fd)
    , problem_(std::move(problem))
    , missing_(missing)
{
}

StateDirectory::StateDirectory(StateDirectory&& other) noexcept
    : base_(std::move(other.base_))
    , below_(std::move(other.below_))
    , path_(std::move(other.path_))
    , fd_(std::exchange(other.fd_, -1))
    , problem_(std::move(other.problem_))
    , missing_(other.missing_)
{
}

StateDirectory& StateDirectory::operator=(StateDirectory&& other) noexcept
{
    // Without this test, assigning an object to itself would close the descriptor it goes on
    // holding.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        base_ = std::move(other.base_);
        below_ = std::move(other.below_);
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        problem_ = std::move(other.problem_);
        missing_ = other.missing_;
    }
    return *this;
}

StateDirectory::~StateDirectory()
{
    if (fd_ >= 0)
        ::close(fd_);
}

StateDirectory StateDirectory::Open(const std::filesystem::path& dir, Create create)
{
    // "/a/b/velmora" splits into the base /a/b and the level velmora. "/a/b/" has an empty file
    // name, which the other Open() refuses.
    return Open(dir.parent_path(), dir.filename(), create);
}

StateDirectory StateDirectory::Open(
    const std::filesystem::path& base, const std::filesystem::path& below, Create create)
{
    const std::filesystem::path whole = base / below;
    auto refused = [&](std::string problem, bool missing = false) {
        StateDirectory dir(whole, -1, std::move(problem), missing);
        dir.base_ = base;
        dir.below_ = below;
        return dir;
    };
    if (base.empty() || !base.is_absolute())
        return refused("the state directory " + whole.string() + " is not an absolute path");
    // Joining an absolute path with / would replace the base instead of extending it.
    if (below.empty() || below.is_absolute())
        return refused("no state directory below " + base.string());

    const Walk walk = WalkTo(base, below, create);
    if (walk.fd < 0)
        return refused(walk.problem, walk.missing);
    // Owns the descriptor from here, so a refusal by MakeOwn() closes it.
    Fd fd(walk.fd);
    if (Result own = MakeOwn(fd.get(), whole); !own.ok)
        return refused(std::move(own.message));
    // Used here only to get an object with its three paths filled in and no problem; the
    // descriptor is added next.
    StateDirectory dir = refused({});
    dir.fd_ = fd.release();
    return dir;
}

StateDirectory StateDirectory::Nowhere(std::string problem)
{
    return StateDirectory({}, -1, std::move(problem), false);
}

Result StateDirectory::stillInPlace() const
{
    if (!isOpen())
        return Result::failure(problem_);
    struct stat held { };
    if (::fstat(fd_, &held) != 0)
        return Result::failure(Failure("cannot examine", path_, errno));
    // A removed directory stays open through its descriptor, but no name links to it any more.
    if (held.st_nlink == 0)
        return Result::failure(path_.string() + " was removed while Velmora ran");
    // Create::No, so that the check does not itself make a new directory in place of a lost one.
    const Walk walk = WalkTo(base_, below_, Create::No);
    if (walk.fd < 0)
        return Result::failure(walk.problem);
    const Fd named(walk.fd);
    struct stat now { };
    if (::fstat(named.get(), &now) != 0)
        return Result::failure(Failure("cannot examine", path_, errno));
    // Device and inode together name a directory. Both descriptors are open here, so the inode
    // number cannot have been given to another directory in between.
    if (now.st_dev != held.st_dev || now.st_ino != held.st_ino)
        return Result::failure(path_.string() + " was moved or replaced while Velmora ran");
    return Result::success();
}

// The text goes to a second file, which is flushed and then renamed over `name`, so a reader finds
// either the old text or the whole new one. For "a" the second file is "a.new".
Result StateDirectory::writeAtomically(
    const std::string& name, const std::string& text, std::optional<FileId>* written) const
{
    if (!isOpen())
        return Result::failure(problem_);
    const std::string temp = name + ".new";
    const std::filesystem::path tempPath = path_ / temp;
    // O_TRUNC takes over what an interrupted write left behind, and O_NOFOLLOW makes the open fail
    // if a link has this name.
    Fd fd(::openat(fd_, temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return Result::failure(Failure("cannot create", tempPath, errno));
    // The problem text is built before this runs, so unlinkat() cannot change the errno it tells.
    auto dropTemp = [&](std::string problem) {
        ::unlinkat(fd_, temp.c_str(), 0);
        return Result::failure(std::move(problem));
    };
    if (Result wrote = WriteAll(fd.get(), text, tempPath); !wrote.ok)
        return dropTemp(std::move(wrote.message));
    // Must come before the rename: otherwise a crash could leave the final name on a file whose
    // text never reached the disk.
    if (::fsync(fd.get()) != 0)
        return dropTemp(Failure("cannot flush", tempPath, errno));
    struct stat info { };
    // A rename keeps the inode, so the identity taken here is also that of the file under its
    // final name.
    if (::fstat(fd.get(), &info) != 0)
        return dropTemp(Failure("cannot examine", tempPath, errno));
    if (::renameat(fd_, temp.c_str(), fd_, name.c_str()) != 0)
        return dropTemp(Failure("cannot rename to", path_ / name, errno));
    // Set before the directory is flushed: if that fails, the call reports failure, yet the new
    // file is already in place and the caller knows which it is.
    if (written)
        *written = FileId{info.st_dev, info.st_ino};
    if (::fsync(fd_) != 0)
        return Result::failure(Failure("cannot flush", path_, errno));
    return Result::success();
}

OwnFile StateDirectory::read(const std::string& name, std::size_t maxBytes) const
{
    const std::filesystem::path path = path_ / name;
    // A missing directory gives the same default result as a missing file does below.
    if (missing_)
        return {};
    if (!isOpen())
        return {OwnFile::Status::Refused, {}, problem_, {}};
    // O_NONBLOCK keeps the open from waiting for a writer if the name is a FIFO; the regular-file
    // test below then refuses it.
    Fd fd(::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0 && errno == ENOENT)
        return {};
    if (fd.get() < 0)
        return {OwnFile::Status::Refused, {}, Failure("cannot open", path, errno), {}};

    struct stat info { };
    if (::fstat(fd.get(), &info) != 0)
        return {OwnFile::Status::Refused, {}, Failure("cannot examine", path, errno), {}};
    if (!S_ISREG(info.st_mode))
        return {OwnFile::Status::Refused, {}, path.string() + " is not a regular file", {}};
    if (info.st_uid != ::geteuid())
        return {OwnFile::Status::Refused, {}, path.string() + " belongs to another user", {}};
    if (static_cast<std::size_t>(info.st_size) > maxBytes)
        return {OwnFile::Status::Refused, {}, path.string() + " is too large", {}};

    // One byte more than allowed, to notice a file that grew after fstat(): with maxBytes 10, a
    // file now 12 bytes long fills all 11 and is refused, while 10 bytes pass.
    std::string text(maxBytes + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {OwnFile::Status::Refused, {}, Failure("cannot read", path, errno), {}};
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got > maxBytes)
        return {OwnFile::Status::Refused, {}, path.string() + " is too large", {}};
    text.resize(got);
    return {OwnFile::Status::Read, std::move(text), {}, FileId{info.st_dev, info.st_ino}};
}

Result StateDirectory::remove(const std::string& name) const
{
    if (missing_)
        return Result::success();
    if (!isOpen())
        return Result::failure(problem_);
    if (::unlinkat(fd_, name.c_str(), 0) != 0) {
        // A file that is already gone is what the caller wanted, so this is no failure.
        if (errno == ENOENT)
            return Result::success();
        return Result::failure(Failure("cannot remove", path_ / name, errno));
    }
    // The removal is a change to the directory, so the directory is what must be flushed for it to
    // outlast a crash.
    if (::fsync(fd_) != 0)
        return Result::failure(Failure("cannot flush", path_, errno));
    return Result::success();
}

bool StateDirectory::has(const std::string& name) const
{
    // A link under this name counts as there, even one that leads nowhere. False covers any
    // failure to look, not just absence.
    struct stat info { };
    return isOpen() && ::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

Result WriteFileAtomically(
    const std::filesystem::path& path, const std::string& text, std::optional<FileId>* written)
{
    // The file's directory is treated as a state directory: the path must be absolute, and the
    // directory is made if missing and closed to other users. The temporary object lives until the
    // write returns, which keeps the descriptor open for it.
    return StateDirectory::Open(path.parent_path(), StateDirectory::Create::Yes)
        .writeAtomically(path.filename().string(), text, written);
}

}  // namespace velmora
