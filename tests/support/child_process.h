#pragma once
// Runs a piece of a test in a child process, so that what it changes about
// its own process (environment variables, working directory, a private
// mount namespace with its tmpfs, capabilities) goes with it. The child
// reports named text values, or the reason the test must be skipped; the
// parent asserts on them. A child that dies says how.

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace velmora::test {

struct ChildReport {
    std::map<std::string, std::string> values;
    std::optional<std::string> skip;  // why the test cannot run here
    std::string died;  // set when the child did not report
    std::string& operator[](const std::string& key) { return values[key]; }
};

inline ChildReport InChild(const std::function<void(ChildReport&)>& body)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {{}, {}, std::string("no pipe: ") + std::strerror(errno)};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        ChildReport report;
        body(report);
        // Fields separated by 0x1e, key from value by 0x1f; a skip is the key "".
        std::string out;
        if (report.skip)
            out += std::string("\x1f") + *report.skip + "\x1e";
        for (const auto& [key, value] : report.values)
            out += key + "\x1f" + value + "\x1e";
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = write(pipeFds[1], out.data() + done, out.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(pipeFds[1]);
    std::string in;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        in.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);

    ChildReport report;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        report.died = "the child ended with status " + std::to_string(status);
    std::size_t at = 0;
    while (at < in.size()) {
        const std::size_t end = in.find('\x1e', at);
        const std::size_t sep = in.find('\x1f', at);
        if (end == std::string::npos || sep == std::string::npos || sep > end)
            break;
        const std::string key = in.substr(at, sep - at);
        const std::string value = in.substr(sep + 1, end - sep - 1);
        if (key.empty())
            report.skip = value;
        else
            report.values[key] = value;
        at = end + 1;
    }
    return report;
}

// In a child: a private mount namespace with a tmpfs at `at`. Empty when
// done, otherwise why it cannot be had here.
inline std::optional<std::string> MountPrivateTmpfs(
    const std::filesystem::path& at, const char* options)
{
    if (unshare(CLONE_NEWNS) != 0)
        return std::string("a private mount namespace needs CAP_SYS_ADMIN: ")
            + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mounts cannot be made private: ") + std::strerror(errno);
    std::filesystem::create_directories(at);
    if (mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) != 0)
        return std::string("no tmpfs can be mounted: ") + std::strerror(errno);
    return std::nullopt;
}

// In a child, on its private tmpfs at `at`: read-only, or writable again.
inline bool RemountTmpfs(const std::filesystem::path& at, bool readOnly)
{
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    return mount("tmpfs", at.c_str(), "tmpfs", flags, nullptr) == 0;
}

// In a child with a private mount namespace: dir made read-only in place by
// a bind mount of itself, which files already open for writing elsewhere
// do not hinder; and made writable again by taking that mount away.
inline bool BindReadOnly(const std::filesystem::path& dir)
{
    return mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0
        && mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

inline bool UnbindReadOnly(const std::filesystem::path& dir)
{
    return umount2(dir.c_str(), MNT_DETACH) == 0;
}

}  // namespace velmora::test
