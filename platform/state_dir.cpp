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
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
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
    if (info.st_uid != ::geteuid())
        return Result::failure(path.string() + " belongs to another user");
    if ((info.st_mode & 077) == 0)
        return Result::success();
    // Read rights left by a read-only file system do no harm; write rights would.
    if (::fchmod(fd, 0700) != 0 && (info.st_mode & 022) != 0)
        return Result::failure(
            path.string() + " can be changed by other users (" + std::strerror(errno) + ")");
    return Result::success();
}

}  // namespace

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

StateDirectory::StateDirectory(
    std::filesystem::path path, int fd, std::string problem, bool missing)
    : path_(std::move(path))
    , fd_(fd)
    , problem_(std::move(problem))
    , missing_(missing)
{
}

StateDirectory::StateDirectory(StateDirectory&& other) noexcept
    : path_(std::move(other.path_))
    , fd_(std::exchange(other.fd_, -1))
    , problem_(std::move(other.problem_))
    , missing_(other.missing_)
{
}

StateDirectory& StateDirectory::operator=(StateDirectory&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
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
    return Open(dir.parent_path(), dir.filename(), create);
}

StateDirectory StateDirectory::Open(
    const std::filesystem::path& base, const std::filesystem::path& below, Create create)
{
    const std::filesystem::path whole = base / below;
    auto refused = [&whole](std::string problem, bool missing = false) {
        return StateDirectory(whole, -1, std::move(problem), missing);
    };
    if (base.empty() || !base.is_absolute())
        return refused("the state directory " + whole.string() + " is not an absolute path");
    if (below.empty() || below.is_absolute())
        return refused("no state directory below " + base.string());

    // The base is the user's own choice and may be reached through a link.
    Fd fd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 && errno == ENOENT && create == Create::Yes) {
        std::error_code error;
        std::filesystem::create_directories(base, error);
        if (error)
            return refused("cannot create " + base.string() + ": " + error.message());
        fd.reset(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (fd.get() < 0 && errno == ENOENT)
        return refused(base.string() + " does not exist", true);
    if (fd.get() < 0)
        return refused(Failure("cannot open", base, errno));

    std::filesystem::path reached = base;
    for (const std::filesystem::path& part : below) {
        const std::string name = part.string();
        if (name.empty() || name == ".")
            continue;
        if (name == "..")
            return refused(
                "the state directory " + whole.string() + " leads out of " + base.string());
        reached /= part;
        int made = 0;
        if (create == Create::Yes && ::mkdirat(fd.get(), name.c_str(), 0700) != 0
            && errno != EEXIST)
            made = errno;
        const int next
            = ::openat(fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && made != 0)
            return refused(Failure("cannot create", reached, made));
        if (next < 0 && errno == ENOENT)
            return refused(reached.string() + " does not exist", true);
        if (next < 0)
            return refused(NotADirectory(fd.get(), name, reached, errno));
        fd.reset(next);
    }
    if (Result own = MakeOwn(fd.get(), whole); !own.ok)
        return refused(std::move(own.message));
    return StateDirectory(whole, fd.release(), {}, false);
}

Result StateDirectory::writeAtomically(
    const std::string& name, const std::string& text, std::optional<FileId>* written) const
{
    if (!isOpen())
        return Result::failure(problem_);
    const std::string temp = name + ".new";
    const std::filesystem::path tempPath = path_ / temp;
    Fd fd(::openat(fd_, temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return Result::failure(Failure("cannot create", tempPath, errno));
    auto dropTemp = [&](std::string problem) {
        ::unlinkat(fd_, temp.c_str(), 0);
        return Result::failure(std::move(problem));
    };
    if (Result wrote = WriteAll(fd.get(), text, tempPath); !wrote.ok)
        return dropTemp(std::move(wrote.message));
    if (::fsync(fd.get()) != 0)
        return dropTemp(Failure("cannot flush", tempPath, errno));
    struct stat info { };
    if (::fstat(fd.get(), &info) != 0)
        return dropTemp(Failure("cannot examine", tempPath, errno));
    if (::renameat(fd_, temp.c_str(), fd_, name.c_str()) != 0)
        return dropTemp(Failure("cannot rename to", path_ / name, errno));
    if (written)
        *written = FileId{info.st_dev, info.st_ino};
    if (::fsync(fd_) != 0)
        return Result::failure(Failure("cannot flush", path_, errno));
    return Result::success();
}

OwnFile StateDirectory::read(const std::string& name, std::size_t maxBytes) const
{
    const std::filesystem::path path = path_ / name;
    if (missing_)
        return {};
    if (!isOpen())
        return {OwnFile::Status::Refused, {}, problem_, {}};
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
        if (errno == ENOENT)
            return Result::success();
        return Result::failure(Failure("cannot remove", path_ / name, errno));
    }
    if (::fsync(fd_) != 0)
        return Result::failure(Failure("cannot flush", path_, errno));
    return Result::success();
}

bool StateDirectory::has(const std::string& name) const
{
    struct stat info { };
    return isOpen() && ::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

Result MakePrivateDirectory(const std::filesystem::path& dir)
{
    const StateDirectory opened = StateDirectory::Open(dir, StateDirectory::Create::Yes);
    if (!opened.isOpen())
        return Result::failure(opened.problem());
    return Result::success();
}

Result WriteFileAtomically(
    const std::filesystem::path& path, const std::string& text, std::optional<FileId>* written)
{
    return StateDirectory::Open(path.parent_path(), StateDirectory::Create::Yes)
        .writeAtomically(path.filename().string(), text, written);
}

OwnFile ReadOwnFile(const std::filesystem::path& path, std::size_t maxBytes)
{
    return StateDirectory::Open(path.parent_path(), StateDirectory::Create::No)
        .read(path.filename().string(), maxBytes);
}

Result RemoveFileDurably(const std::filesystem::path& path)
{
    return StateDirectory::Open(path.parent_path(), StateDirectory::Create::No)
        .remove(path.filename().string());
}

}  // namespace velmora
