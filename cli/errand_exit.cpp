#include "cli/errand_exit.h"

#include "cli/exit_codes.h"
#include "core/local_time.h"
#include "platform/timedated_clock.h"

namespace velmora {

namespace {

// The aim's refusals (core/aim.h): a destination outside the settable
// years, or a local time that daylight saving skips or repeats.
bool IsDestinationRefusal(const std::string& why)
{
    return why == kUnsettableDateMessage || why.find("daylight saving") != std::string::npos;
}

}  // namespace

int ExitStatusOf(const ErrandOutcome& outcome, bool lockRefused)
{
    if (outcome.end == ErrandEnd::Done)
        return StatusOf(ExitCode::Done);
    if (lockRefused || outcome.heldElsewhere)
        return StatusOf(ExitCode::Held);
    if (IsAuthorizationRefusal(outcome.why))
        return StatusOf(ExitCode::NotAuthorized);
    if (outcome.end == ErrandEnd::Refused && IsDestinationRefusal(outcome.why))
        return StatusOf(ExitCode::Usage);
    return StatusOf(ExitCode::Failed);
}

}  // namespace velmora
