#pragma once
// The program's own directory for state that must outlive a run,
// $XDG_STATE_HOME/velmora (by default ~/.local/state/velmora), and the few
// careful file operations it needs there: making the directory, a write
// that is either complete and on disk or not there at all, a read that
// takes only a small regular file owned by this user, and a removal that
// is on disk when it returns.
// It knows nothing of what the files hold.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace velmora {

// $XDG_STATE_HOME/velmora when XDG_STATE_HOME is an absolute path, else
// $HOME/.local/state/velmora. Empty when neither can be found.
std::filesystem::path StateDir();

// Creates dir and its parents if needed and makes dir this user's alone
// (0700) where it can. Empty on success, otherwise what went wrong.
std::optional<std::string> MakePrivateDirectory(const std::filesystem::path& dir);

// Writes text to a temporary file beside path, flushes it to disk, renames
// it over path and flushes the directory; creates the directory (0700) if
// needed. Empty on success, otherwise what went wrong.
std::optional<std::string> WriteFileAtomically(const std::filesystem::path& path, const std::string& text);

struct OwnFile {
    enum class Status { Missing, Read, Refused };
    Status status = Status::Missing;
    std::string text;     // when Read
    std::string problem;  // when Refused
};

// Reads path if it is a regular file (not a link) owned by this user and no
// larger than maxBytes; otherwise says why it was not read.
OwnFile ReadOwnFile(const std::filesystem::path& path, std::size_t maxBytes);

// Removes path, if it is there, and flushes the directory. Empty on
// success, otherwise what went wrong.
std::optional<std::string> RemoveFileDurably(const std::filesystem::path& path);

}  // namespace velmora
