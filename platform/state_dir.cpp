#include "platform/state_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace velmora {

namespace {

std::string Failure(const std::string& what, const std::filesystem::path& path, int error)
{
    return what + " " + path.string() + ": " + std::strerror(error);
}

// Closes a file descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

std::optional<std::string> SyncDirectory(const std::filesystem::path& dir)
{
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return Failure("cannot open", dir, errno);
    if (::fsync(fd.get()) != 0)
        return Failure("cannot flush", dir, errno);
    return std::nullopt;
}

std::optional<std::string> MakeDirectories(const std::filesystem::path& dir)
{
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error)
        return "cannot create " + dir.string() + ": " + error.message();
    return std::nullopt;
}

std::optional<std::string> WriteAll(int fd, const std::string& text, const std::filesystem::path& path)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Failure("cannot write", path, errno);
        done += static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

}  // namespace

std::filesystem::path StateDir()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/')
        return std::filesystem::path(state) / "velmora";
    const char* home = std::getenv("HOME");
    if (home && *home == '/')
        return std::filesystem::path(home) / ".local" / "state" / "velmora";
    return {};
}

std::optional<std::string> MakePrivateDirectory(const std::filesystem::path& dir)
{
    if (auto error = MakeDirectories(dir))
        return error;
    ::chmod(dir.c_str(), 0700);
    return std::nullopt;
}

std::optional<std::string> WriteFileAtomically(const std::filesystem::path& path, const std::string& text)
{
    const std::filesystem::path dir = path.parent_path();
    if (auto error = MakePrivateDirectory(dir))
        return error;

    std::filesystem::path temp = path;
    temp += ".new";
    {
        Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0)
            return Failure("cannot create", temp, errno);
        if (auto error = WriteAll(fd.get(), text, temp)) {
            ::unlink(temp.c_str());
            return error;
        }
        if (::fsync(fd.get()) != 0) {
            const int error = errno;
            ::unlink(temp.c_str());
            return Failure("cannot flush", temp, error);
        }
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return Failure("cannot rename to", path, error);
    }
    return SyncDirectory(dir);
}

OwnFile ReadOwnFile(const std::filesystem::path& path, std::size_t maxBytes)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0 && errno == ENOENT)
        return {};
    if (fd.get() < 0)
        return {OwnFile::Status::Refused, {}, Failure("cannot open", path, errno)};

    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return {OwnFile::Status::Refused, {}, Failure("cannot examine", path, errno)};
    if (!S_ISREG(info.st_mode))
        return {OwnFile::Status::Refused, {}, path.string() + " is not a regular file"};
    if (info.st_uid != ::geteuid())
        return {OwnFile::Status::Refused, {}, path.string() + " belongs to another user"};
    if (static_cast<std::size_t>(info.st_size) > maxBytes)
        return {OwnFile::Status::Refused, {}, path.string() + " is too large"};

    std::string text(maxBytes + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {OwnFile::Status::Refused, {}, Failure("cannot read", path, errno)};
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got > maxBytes)
        return {OwnFile::Status::Refused, {}, path.string() + " is too large"};
    text.resize(got);
    return {OwnFile::Status::Read, std::move(text), {}};
}

std::optional<std::string> RemoveFileDurably(const std::filesystem::path& path)
{
    if (::unlink(path.c_str()) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        return Failure("cannot remove", path, errno);
    }
    return SyncDirectory(path.parent_path());
}

}  // namespace velmora
