/*
 * Keeps one opening of the state directory in a block that copies share. Opened() and Nowhere()
 * fill it at once; OnFirstUse() stores only the path, and get() then opens it under the mutex.
 */
#include "platform/shared_state_dir.h"

#include <utility>

namespace velmora {

SharedStateDir::SharedStateDir(std::shared_ptr<Shared> shared)
    : shared_(std::move(shared))
{
}

SharedStateDir SharedStateDir::Opened(StateDirectory dir)
{
    auto shared = std::make_shared<Shared>();
    // The path is copied out first, because the next line moves dir away.
    shared->path = dir.path();
    shared->dir = std::make_shared<const StateDirectory>(std::move(dir));
    return SharedStateDir(std::move(shared));
}

SharedStateDir SharedStateDir::OnFirstUse(std::filesystem::path dir)
{
    if (dir.empty())
        return Nowhere("there is no state directory");
    auto shared = std::make_shared<Shared>();
    shared->path = std::move(dir);
    return SharedStateDir(std::move(shared));
}

SharedStateDir SharedStateDir::Nowhere(std::string problem)
{
    return Opened(StateDirectory::Nowhere(std::move(problem)));
}

std::shared_ptr<const StateDirectory> SharedStateDir::get(StateDirectory::Create create) const
{
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    // A refused opening is kept too, so later calls get that same refusal without another walk.
    if (shared_->dir)
        return shared_->dir;
    auto dir = std::make_shared<const StateDirectory>(StateDirectory::Open(shared_->path, create));
    // Not there and not to be made: it may be made later, and then kept.
    if (!dir->missing())
        shared_->dir = dir;
    return dir;
}

}  // namespace velmora
