#include "core/ending.h"

#include "core/errand_texts.h"

namespace velmora {

namespace {

using Way = Ending::Way;
using Stand = Ending::Stand;
using Step = Ending::Step;

struct Rule {
    Stand stand;
    Step window;
    Step signal;
    Step session;
};

// An errand that has changed nothing is given up at once, and one that can
// still be undone is undone; a move once asked for is waited for and then
// undone by Back. A refused Back keeps a window that was asked to close
// (the user can try again); a signal cannot be answered by staying open, so
// the program ends and the record is left for the next start.
// clang-format off
constexpr Rule kRules[] = {
    //  where things stand   the window          a signal          the session's end
    {Stand::AtRealTime,     Step::End,          Step::End,        Step::Stay},
    {Stand::Slipped,        Step::GoBack,       Step::GoBack,     Step::GoBack},
    {Stand::BackRefused,    Step::StayAndSay,   Step::WarnAndEnd, Step::WarnAndStay},
    {Stand::Untouched,      Step::Abandon,      Step::Abandon,    Step::Abandon},
    {Stand::Undoable,       Step::Abandon,      Step::Abandon,    Step::Abandon},
    {Stand::Changing,       Step::Wait,         Step::Wait,       Step::Wait},
};
// clang-format on

}  // namespace

Ending::Step Ending::Decide(Way way, Stand stand)
{
    for (const Rule& rule : kRules) {
        if (rule.stand != stand)
            continue;
        switch (way) {
        case Way::Window:
            return rule.window;
        case Way::Signal:
            return rule.signal;
        case Way::Session:
            return rule.session;
        }
    }
    return Step::Wait;
}

Ending::Ending(TimeTravel& travel, WindowControls& controls)
    : travel_(travel)
    , controls_(controls)
{
}

Ending::Stand Ending::stand() const
{
    if (travel_.Busy()) {
        // A Back under way is the Back an ending would ask for.
        if (travel_.Kind() == ErrandKind::Back)
            return Stand::Changing;
        if (travel_.Untouched())
            return Stand::Untouched;
        if (travel_.Kind() == ErrandKind::Slip && !travel_.MoveSent())
            return Stand::Undoable;
        return Stand::Changing;
    }
    if (!travel_.Slipped())
        return Stand::AtRealTime;
    return backTried_ ? Stand::BackRefused : Stand::Slipped;
}

bool Ending::request(Way way)
{
    // A signal outranks the window: it cannot be answered by staying open.
    if (!pending_ || way != Way::Window)
        pending_ = way;
    // A Back under way is the Back this ending takes.
    if (travel_.Busy() && travel_.Kind() == ErrandKind::Back)
        backTried_ = true;
    ended_ = false;
    proceed();
    return ended_;
}

void Ending::proceed()
{
    if (!pending_)
        return;
    const Way way = *pending_;
    switch (Decide(way, stand())) {
    case Step::End:
        return end();
    case Step::Stay:
        pending_.reset();
        backTried_ = false;
        return;
    case Step::Abandon:
        // It may end at once and come back here through the settled call.
        return travel_.Abandon();
    case Step::Wait:
        controls_.setStatus(texts::kEnding);
        return;
    case Step::GoBack:
        backTried_ = true;
        controls_.setStatus(texts::kEnding);
        // It may end at once (Demo mode, a clock that answers at once) and
        // come back here through the settled call.
        return travel_.GoBack();
    case Step::StayAndSay:
        pending_.reset();
        backTried_ = false;
        // The user can try Back again or turn to the help.
        controls_.setStatus(texts::kNotEnded + travel_.LastRefusal());
        return;
    case Step::WarnAndEnd:
        warn(travel_.LastRefusal());
        return end();
    case Step::WarnAndStay:
        pending_.reset();
        backTried_ = false;
        return warn(travel_.LastRefusal());
    }
}

void Ending::warn(const std::string& why)
{
    if (observer_)
        observer_->warn("velmora: the clock is still away from the real time: Back did not happen"
            + (why.empty() ? std::string() : " (" + why + ")")
            + ".\nThe next start of Velmora will offer to go back to the real time.\n");
}

void Ending::end()
{
    pending_.reset();
    backTried_ = false;
    ended_ = true;
    if (observer_)
        observer_->endProgram();
}

}  // namespace velmora
