#include "core/ending.h"

namespace velmora {

Ending::Ending(TimeTravel& travel, WindowControls& controls)
    : travel_(travel)
    , controls_(controls)
{
}

bool Ending::request(Way way)
{
    // A signal outranks the window: it cannot be answered by staying open.
    if (!pending_ || way != Way::Window)
        pending_ = way;
    // A Back under way is the Back this ending takes.
    if (travel_.Busy() && travel_.GoingBack())
        backTried_ = true;
    ended_ = false;
    proceed();
    return ended_;
}

void Ending::proceed()
{
    if (!pending_)
        return;
    if (travel_.Busy()) {
        // Before anything changed there is nothing to undo; after, the
        // answer decides what to finish or undo.
        if (travel_.MachineUntouched() && pending_ != Way::Session)
            finish();
        return;
    }
    if (!controls_.slipped())
        return finish();
    if (backTried_)
        return backRefused();
    backTried_ = true;
    // It may end at once (Demo mode, a clock that answers at once) and
    // come back here through the settled call.
    travel_.GoBack();
}

void Ending::finish()
{
    const Way way = *pending_;
    pending_.reset();
    backTried_ = false;
    if (way == Way::Session)
        return;
    end();
}

void Ending::backRefused()
{
    const Way way = *pending_;
    pending_.reset();
    backTried_ = false;
    const std::string why = travel_.LastRefusal();
    if (way == Way::Window) {
        // The user can try Back again or turn to the help.
        controls_.setStatus(kNotEnded + why);
        return;
    }
    if (observer_)
        observer_->warn("velmora: the clock is still away from the real time: Back did not happen"
            + (why.empty() ? std::string() : " (" + why + ")")
            + ".\nThe next start of Velmora will offer to go back to the real time.\n");
    if (way == Way::Signal)
        end();
}

void Ending::end()
{
    ended_ = true;
    if (observer_)
        observer_->endProgram();
}

}  // namespace velmora
