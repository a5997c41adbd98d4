#pragma once
// The program's own directory for state that must outlive a run,
// $XDG_STATE_HOME/velmora (by default ~/.local/state/velmora), and the few
// careful file operations it needs there. The directory is opened once,
// level by level, without following a symbolic link below its base, must
// belong to this user and is kept closed to everyone else; every file
// operation then works relative to that open directory, so a link or a
// rename elsewhere cannot redirect it. It knows nothing of what the files
// hold.

#include "core/result.h"

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace velmora {

// Where the state directory belongs: below a base the user chose (an
// absolute $XDG_STATE_HOME, else an absolute $HOME), which may itself be
// reached through a link, as many homes are.
struct StatePlace {
    std::filesystem::path base;
    std::filesystem::path below;  // "velmora" or ".local/state/velmora"
    std::filesystem::path dir() const { return base / below; }
};

// Empty when neither XDG_STATE_HOME nor HOME is an absolute path: a
// relative one would put the way back wherever the program was started.
std::optional<StatePlace> FindStatePlace();

// FindStatePlace()'s directory, or empty.
std::filesystem::path StateDir();

// What identifies one file on this computer, whatever its name.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

struct OwnFile {
    enum class Status { Missing, Read, Refused };
    Status status = Status::Missing;
    std::string text;  // when Read
    std::string problem;  // when Refused
    FileId id;  // when Read
};

class StateDirectory {
public:
    enum class Create { No, Yes };

    // Opens each level of `below` under `base` without following a link,
    // creating missing levels (0700) when asked to. The base may be reached
    // through links, as many homes are, but only through links of this
    // user's or root's, and missing levels of it are made only in
    // directories of this user's or root's: root, run with another user's
    // HOME, never makes a directory where that user's link points. The base
    // and every level below it must belong to this user or root, since the
    // owner of a level could move the record out of the next run's sight.
    // The last level must belong to this user; it is made 0700, and it is
    // refused if others could still change it.
    static StateDirectory Open(
        const std::filesystem::path& base, const std::filesystem::path& below, Create create);
    // The same for the last level of dir under its parent.
    static StateDirectory Open(const std::filesystem::path& dir, Create create);
    // No directory at all, for the reason given.
    static StateDirectory Nowhere(std::string problem);

    StateDirectory(StateDirectory&& other) noexcept;
    StateDirectory& operator=(StateDirectory&& other) noexcept;
    StateDirectory(const StateDirectory&) = delete;
    StateDirectory& operator=(const StateDirectory&) = delete;
    ~StateDirectory();

    bool isOpen() const { return fd_ >= 0; }
    // Not there and not created; problem() says so too.
    bool missing() const { return missing_; }
    // Why it is not open, naming the path.
    const std::string& problem() const { return problem_; }
    const std::filesystem::path& path() const { return path_; }
    int fd() const { return fd_; }

    // Whether the path still leads, without a link below the base, to this
    // very directory: a record written where the next start would not look
    // is no way back. Says what changed otherwise.
    Result stillInPlace() const;

    // Writes text to a temporary file beside `name`, flushes it to disk,
    // renames it over `name` and flushes the directory, or says what went
    // wrong; `written` is set once the new file has its name, even if the
    // last flush then fails.
    Result writeAtomically(const std::string& name, const std::string& text,
        std::optional<FileId>* written = nullptr) const;

    // Reads `name` if it is a regular file (not a link) owned by this user
    // and no larger than maxBytes; otherwise says why it was not read.
    OwnFile read(const std::string& name, std::size_t maxBytes) const;

    // Removes `name`, if it is there, and flushes the directory.
    Result remove(const std::string& name) const;

    // Whether anything at all (a link included) has this name.
    bool has(const std::string& name) const;

private:
    StateDirectory(std::filesystem::path path, int fd, std::string problem, bool missing);

    std::filesystem::path base_;
    std::filesystem::path below_;
    std::filesystem::path path_;
    int fd_ = -1;
    std::string problem_;
    bool missing_ = false;
};

// writeAtomically() for a single file, opening its directory (the last
// level, as StateDirectory::Open(dir) does) for the one call: for a tool or
// a test that writes one file once, never for the program's own state.
Result WriteFileAtomically(const std::filesystem::path& path, const std::string& text,
    std::optional<FileId>* written = nullptr);

}  // namespace velmora
