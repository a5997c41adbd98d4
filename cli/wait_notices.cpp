/*
 * Gives each errand step its words and prints them only if the timer runs out before the next step
 * arrives. Each call of stepped() cancels the wait before it, and the set of texts already said is
 * shared by the timer and by direct calls of sayOnce().
 */
#include "cli/wait_notices.h"

#include "cli/terminal_output.h"

namespace velmora {

std::string WaitingFor(ErrandStep step)
{
    switch (step) {
    case ErrandStep::Idle:
        return {};
    case ErrandStep::Authorizing:
        return "waiting for authorization...";
    // These steps share one text, so moving between them after it was said adds no second line.
    case ErrandStep::ReadingSync:
    case ErrandStep::SwitchingSyncOff:
    case ErrandStep::Moving:
    case ErrandStep::SwitchingSyncOn:
        return "waiting for the time service (and any authorization it asks for)...";
    case ErrandStep::Recording:
    case ErrandStep::RemovingRecord:
        return "waiting for the record of the way back to be saved...";
    }
    return {};
}

WaitNotices::WaitNotices()
{
    timer_.setSingleShot(true);
    timer_.setInterval(kWaitMs);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { sayOnce(pending_); });
}

void WaitNotices::stepped(ErrandStep step)
{
    timer_.stop();
    pending_ = WaitingFor(step);
    if (pending_.empty() || (step == ErrandStep::Authorizing && agentAsks_))
        return;
    timer_.start();
}

void WaitNotices::sayOnce(const std::string& text)
{
    if (text.empty() || !said_.insert(text).second)
        return;
    Complain(text);
}

}  // namespace velmora
