#pragma once
// The one opening of the state directory that everything kept there shares
// for the whole run: the run lock and the record both work relative to it,
// so that no later call opens the path again and follows a link that
// appeared after start-up. It is opened by start-up's walk, or, where no
// start-up walk was made (a test, a tool), the first time it is needed; a
// directory that is not there yet is looked for again until it is made.
// Copies share the opening. It does no file operation itself.

#include "platform/state_dir.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace velmora {

class SharedStateDir {
public:
    // Start-up's walk, kept as it came out: a directory refused then stays
    // refused.
    static SharedStateDir Opened(StateDirectory dir);
    // The last level of dir under its parent, opened the first time it is
    // needed; an empty dir is no directory at all.
    static SharedStateDir OnFirstUse(std::filesystem::path dir);
    // No directory, for the reason given.
    static SharedStateDir Nowhere(std::string problem);

    // The directory, opened (and made, when asked to) on first need and
    // kept from then on. Safe to call from any thread.
    std::shared_ptr<const StateDirectory> get(StateDirectory::Create create) const;

    // Where it is, as the user is told; empty when nowhere.
    const std::filesystem::path& path() const { return shared_->path; }

private:
    struct Shared {
        std::filesystem::path path;
        std::mutex mutex;
        std::shared_ptr<const StateDirectory> dir;  // once opened or refused
    };

    explicit SharedStateDir(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
};

}  // namespace velmora
